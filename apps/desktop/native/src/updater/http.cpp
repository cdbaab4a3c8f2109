#include "updater/http.hpp"

#include <curl/curl.h>

#include <deque>
#include <memory>

#include "updater/server_text.hpp"

namespace velmora::updater {

namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Clock = std::chrono::steady_clock;

std::expected<Easy, std::string> make_easy(const std::string& url, Transport transport) {
  if (auto why = refused_address(url, transport)) return std::unexpected(*why);
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global)));
  Easy easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return std::unexpected(std::string("the HTTP client could not be created"));
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 30'000L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR,
                   transport == Transport::https_only ? "https" : "http,https");
  // Redirects are followed here, not by curl, so that each one is checked and named in the
  // error texts.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  return easy;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct Performed {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::optional<std::string> refused;  // a redirect that was not followed, and why
};

// Requests `url`, then each address it redirects to (under the same rule as the first, and at
// most kMaxRedirects of them). `before_each` runs before every request.
Performed perform_following(CURL* e, std::string url, Transport transport,
                            const std::function<void()>& before_each) {
  Performed p;
  for (long redirects = 0;; ++redirects) {
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    before_each();
    p.code = curl_easy_perform(e);
    p.status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &p.status);
    if (p.code != CURLE_OK || !is_redirect(p.status)) return p;
    char* next = nullptr;
    curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &next);
    if (!next) return p;  // a redirect without an address: reported as its status
    if (redirects == kMaxRedirects) {
      p.refused = "the server redirected more than " + std::to_string(kMaxRedirects) + " times";
      return p;
    }
    if (refused_address(next, transport)) {
      p.refused = "the server redirected to an address that is not https: " + server_text(next);
      return p;
    }
    url = next;
  }
}

std::string failure_text(CURLcode code, const char* detail) {
  // curl's detail may quote what the server sent (host names, header values).
  return detail && *detail ? server_text(detail) : std::string(curl_easy_strerror(code));
}

struct TextState {
  std::string body;
  std::size_t max = 0;
  bool too_large = false;
};

size_t on_text(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<TextState*>(user);
  const size_t len = size * n;
  if (s->body.size() + len > s->max) {
    s->too_large = true;
    return 0;
  }
  s->body.append(data, len);
  return len;
}

struct DownloadState {
  CURL* easy = nullptr;
  const DownloadHandlers* handlers = nullptr;
  std::stop_token stop;
  // Of the current answer.
  bool head_done = false;
  long status = 0;
  // Of the whole download.
  bool head_seen = false;  // the 200 answer's head
  std::optional<std::string> failure;
  std::uint64_t received = 0;
  std::optional<Clock::time_point> started_at;
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples;  // (time, received)
};

// No exception may cross curl's C frames: each callback turns one into a failure.
template <typename F>
auto guarded(DownloadState* s, decltype(std::declval<F>()()) on_throw, F&& body) {
  try {
    return body();
  } catch (const std::exception& ex) {
    s->failure = std::string("the download failed: ") + ex.what();
  } catch (...) {
    s->failure = std::string("the download failed");
  }
  return on_throw;
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<DownloadState*>(user);
  const size_t len = size * n;
  return guarded(s, size_t{0}, [&]() -> size_t {
    const std::string_view line(data, len);
    if (s->head_done || (line != "\r\n" && line != "\n")) return len;
    long status = 0;
    curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) return len;  // an interim answer; the real one follows
    s->head_done = true;
    s->status = status;
    if (is_redirect(status)) return len;
    if (status != 200) return 0;  // its body is of no use
    s->head_seen = true;
    curl_off_t length = -1;
    curl_easy_getinfo(s->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (s->handlers->started) {
      s->failure = s->handlers->started(length >= 0 ? std::optional<std::uint64_t>(length)
                                                    : std::nullopt);
      if (s->failure) return 0;
    }
    return len;
  });
}

size_t on_piece(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<DownloadState*>(user);
  const size_t len = size * n;
  return guarded(s, size_t{0}, [&]() -> size_t {
    if (is_redirect(s->status)) return len;  // the redirect's own body
    if (!s->head_seen) return 0;
    s->failure = s->handlers->write({reinterpret_cast<const std::uint8_t*>(data), len});
    if (s->failure) return 0;
    s->received += len;
    return len;
  });
}

// False when the download has fallen below its rate floor.
bool keeps_rate(DownloadState& s) {
  const auto now = Clock::now();
  if (!s.started_at) s.started_at = now;
  const auto& floor = s.handlers->rate;
  s.samples.emplace_back(now, s.received);
  // Keep the newest sample at least a window old, and the ones after it.
  while (s.samples.size() >= 2 && s.samples[1].first <= now - floor.window) s.samples.pop_front();
  const auto [since, base] = s.samples.front();
  if (now - *s.started_at < floor.window || now - since < floor.window) return true;
  const double seconds = std::chrono::duration<double>(now - since).count();
  return static_cast<double>(s.received - base) >=
         static_cast<double>(floor.bytes_per_second) * seconds;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* s = static_cast<DownloadState*>(user);
  return guarded(s, 1, [&] {
    if (s->stop.stop_requested()) return 1;
    if (!keeps_rate(*s)) {
      const auto& floor = s->handlers->rate;
      const auto ms = floor.window.count();
      s->failure = "the server sent less than " + std::to_string(floor.bytes_per_second / 1024) +
                   " KiB/s on average over " +
                   (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
      return 1;
    }
    return 0;
  });
}

}  // namespace

std::expected<TextAnswer, std::string> get_text(const std::string& url, Transport transport,
                                                std::chrono::milliseconds timeout,
                                                std::size_t max_body) {
  auto easy = make_easy(url, transport);
  if (!easy) return std::unexpected(easy.error());
  CURL* e = easy->get();
  TextState state{.max = max_body};
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_text);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
  const auto done = perform_following(e, url, transport, [&] {
    state.body.clear();
    detail[0] = '\0';
  });
  if (state.too_large)
    return std::unexpected("the answer is larger than " + std::to_string(max_body) + " bytes");
  if (done.refused) return std::unexpected(*done.refused);
  if (done.code != CURLE_OK) return std::unexpected(failure_text(done.code, detail));
  return TextAnswer{.status = done.status, .body = std::move(state.body)};
}

std::expected<void, std::string> download(const std::string& url, Transport transport,
                                          const DownloadHandlers& handlers, std::stop_token stop) {
  auto easy = make_easy(url, transport);
  if (!easy) return std::unexpected(easy.error());
  CURL* e = easy->get();
  DownloadState state{.easy = e, .handlers = &handlers, .stop = std::move(stop)};
  char detail[CURL_ERROR_SIZE] = {};
  // No total time-out for a large file; the rate floor ends one that does not move.
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_piece);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
  const auto done = perform_following(e, url, transport, [&] {
    state.head_done = false;
    state.status = 0;
    detail[0] = '\0';
  });
  if (state.stop.stop_requested())
    return std::unexpected(std::string("the download was cancelled"));
  if (state.failure) return std::unexpected(*state.failure);
  if (done.refused) return std::unexpected(*done.refused);
  if (done.status != 0 && done.status != 200)
    return std::unexpected("the server answered HTTP " + std::to_string(done.status));
  if (done.code != CURLE_OK) return std::unexpected(failure_text(done.code, detail));
  return {};
}

}  // namespace velmora::updater
