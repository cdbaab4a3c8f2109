// The files behind the key-value stores: one JSON object per file.
#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>

namespace velmora::host {

// Reads a store file; a missing file is an empty store, anything unreadable is an error.
std::expected<nlohmann::json, std::string> read_store_file(const std::string& file);
// Removes the temporary files that saves of `file` left behind when they were killed; those
// of saves still running and those written in the last minutes are left alone, and so are all
// of them where the file system has no locks (nothing tells a live save's file from a dead
// one's there).
void sweep_store_temps(const std::string& file);
// Replaces the file's content atomically.
std::expected<void, std::string> write_store_file(const std::string& file,
                                                  const nlohmann::json& data);

}  // namespace velmora::host
