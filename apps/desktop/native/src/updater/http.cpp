#include "updater/http.hpp"

#include <curl/curl.h>

#include <memory>

namespace velmora::updater {

namespace {

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

std::expected<Easy, std::string> make_easy(const std::string& url, Transport transport) {
  if (auto why = refused_address(url, transport)) return std::unexpected(*why);
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global)));
  Easy easy(curl_easy_init(), curl_easy_cleanup);
  if (!easy) return std::unexpected(std::string("the HTTP client could not be created"));
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 30'000L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR,
                   transport == Transport::https_only ? "https" : "http,https");
  // Redirects may only lead to https, whatever the build.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  return easy;
}

std::string failure_text(CURLcode code, const char* detail) {
  std::string text = detail && *detail ? detail : curl_easy_strerror(code);
  return text;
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
  bool head_seen = false;
  long status = 0;
  bool write_failed = false;
};

size_t on_piece(char* data, size_t size, size_t n, void* user) {
  auto* s = static_cast<DownloadState*>(user);
  const size_t len = size * n;
  if (!s->head_seen) {
    s->head_seen = true;
    curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &s->status);
    if (s->status != 200) return 0;
    curl_off_t length = -1;
    curl_easy_getinfo(s->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (s->handlers->started) {
      s->handlers->started(length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
  }
  if (!s->handlers->write({reinterpret_cast<const std::uint8_t*>(data), len})) {
    s->write_failed = true;
    return 0;
  }
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<DownloadState*>(user)->stop.stop_requested() ? 1 : 0;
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
  const CURLcode code = curl_easy_perform(e);
  if (state.too_large)
    return std::unexpected("the answer is larger than " + std::to_string(max_body) + " bytes");
  if (code != CURLE_OK) return std::unexpected(failure_text(code, detail));
  TextAnswer answer;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(state.body);
  return answer;
}

std::expected<void, std::string> download(const std::string& url, Transport transport,
                                          const DownloadHandlers& handlers, std::stop_token stop) {
  auto easy = make_easy(url, transport);
  if (!easy) return std::unexpected(easy.error());
  CURL* e = easy->get();
  DownloadState state{.easy = e, .handlers = &handlers, .stop = std::move(stop)};
  char detail[CURL_ERROR_SIZE] = {};
  // No total time-out for a large file, but a stalled connection ends after a minute.
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_piece);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
  const CURLcode code = curl_easy_perform(e);
  if (!state.head_seen) curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &state.status);
  if (state.stop.stop_requested())
    return std::unexpected(std::string("the download was cancelled"));
  if (state.write_failed) return std::unexpected(handlers.write_error());
  if (state.status != 0 && state.status != 200)
    return std::unexpected("the server answered HTTP " + std::to_string(state.status));
  if (code != CURLE_OK) return std::unexpected(failure_text(code, detail));
  if (!state.head_seen && handlers.started) handlers.started(0);  // an empty body
  return {};
}

}  // namespace velmora::updater
