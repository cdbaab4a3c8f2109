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

inline constexpr long kMaxRedirects = 5;

struct TextAnswer {
  long status = 0;
  std::string body;
};

// The whole answer, within `timeout`; a body over `max_body` bytes is an error.
std::expected<TextAnswer, std::string> get_text(const std::string& url, Transport transport,
                                                std::chrono::milliseconds timeout,
                                                std::size_t max_body);

// A download that does not keep up this average rate is ended: a server that trickles a few
// bytes a second would otherwise hold the installation for ever.
struct RateFloor {
  std::uint64_t bytes_per_second = 10 * 1024;
  // The average is taken over this window, first once the window has passed since the start.
  std::chrono::milliseconds window = std::chrono::seconds(60);
};

struct DownloadHandlers {
  // Once, when the answer's head has arrived: its Content-Length, if it gave one. A text
  // stops the download with that error before any of the body is taken.
  std::function<std::optional<std::string>(std::optional<std::uint64_t>)> started;
  // For each piece of the body, in order; a text stops the download with that error.
  std::function<std::optional<std::string>(std::span<const std::uint8_t>)> write;
  RateFloor rate;
};

// Downloads `url` (status 200 only). Stops soon after `stop` is requested. A connection that
// ends before the announced length is an error.
std::expected<void, std::string> download(const std::string& url, Transport transport,
                                          const DownloadHandlers& handlers, std::stop_token stop);

}  // namespace velmora::updater
