// The application's command handler type, as the page bridge calls it.
#pragma once

#if __has_include("host/ipc/types.hpp")
#include "host/ipc/types.hpp"
#else
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora::host {
using InvokeResult = std::expected<nlohmann::json, std::string>;
using Responder = std::function<void(InvokeResult)>;
using CommandHandler = std::function<void(const std::string& name, nlohmann::json args, Responder)>;
}  // namespace velmora::host
#endif
