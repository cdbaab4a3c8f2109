// Blocking HTTP GETs for the updater, meant for a thread of their own: the update check
// (a small text answer) and the download of the new executable (streamed to a callback).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "updater/record.hpp"

namespace velmora::updater {

struct TextAnswer {
  long status = 0;
  std::string body;
};

// The whole answer, within `timeout`; a body over `max_body` bytes is an error.
std::expected<TextAnswer, std::string> get_text(const std::string& url, Transport transport,
                                                std::chrono::milliseconds timeout,
                                                std::size_t max_body);

struct DownloadHandlers {
  // Once, when the answer's head has arrived: its Content-Length, if it gave one.
  std::function<void(std::optional<std::uint64_t>)> started;
  // For each piece of the body, in order; false stops the download with `write_error`.
  std::function<bool(std::span<const std::uint8_t>)> write;
  std::function<std::string()> write_error;
};

// Downloads `url` (status 200 only). Stops soon after `stop` is requested. A connection that
// ends before the announced length is an error.
std::expected<void, std::string> download(const std::string& url, Transport transport,
                                          const DownloadHandlers& handlers, std::stop_token stop);

}  // namespace velmora::updater
