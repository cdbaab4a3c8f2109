// Types shared between the page bridge and the application's own command dispatcher.
#pragma once

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora::host {

using InvokeResult = std::expected<nlohmann::json, std::string>;
// Call exactly once, from any thread; the bridge marshals the answer to the GTK thread.
using Responder = std::function<void(InvokeResult)>;
// Must return at once; long work belongs on a worker.
using CommandHandler = std::function<void(const std::string& name, nlohmann::json args, Responder)>;

}  // namespace velmora::host
