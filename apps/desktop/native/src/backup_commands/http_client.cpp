#include "backup_commands/http_client.hpp"

#include <curl/curl.h>

#include <atomic>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velmora::http {

namespace {

using Outcome = std::expected<Response, Error>;
using Done = std::move_only_function<void(boost::system::error_code, Outcome)>;

struct Transfer {
  std::uint64_t id = 0;
  Request request;
  Done done;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  bool head_complete = false;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) t->head_complete = false;
  if (line == "\r\n" || line == "\n") t->head_complete = true;
  return size * count;
}

bool valid_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

// Checks what the client can check before anything is sent.
std::optional<Error> check(const Request& r) {
  CURLU* url = curl_url();
  const CURLUcode rc = curl_url_set(url, CURLUPART_URL, r.url.c_str(), 0);
  std::optional<Error> error;
  if (rc != CURLUE_OK) {
    error = Error{
        Error::Kind::builder,
        {},
        r.url.find("://") == std::string::npos ? "relative URL without a base" : "invalid URL"};
  } else {
    char* scheme = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
      std::string_view s(scheme);
      if (s != "http" && s != "https")
        error = Error{Error::Kind::builder, r.url, "unsupported URL scheme"};
      curl_free(scheme);
    }
  }
  curl_url_cleanup(url);
  if (!error && !valid_header_value(r.bearer_token)) {
    error = Error{Error::Kind::builder, r.url, "invalid header value"};
  }
  return error;
}

}  // namespace

struct Client::Core {
  explicit Core(std::chrono::milliseconds t) : timeout(t) {}
  ~Core() {
    if (multi) curl_multi_cleanup(multi);
  }

  std::chrono::milliseconds timeout;
  CURLM* multi = nullptr;
  std::thread worker;

  std::mutex mutex;
  std::deque<std::unique_ptr<Transfer>> submitted;
  std::vector<std::uint64_t> cancelled;
  bool stopping = false;
  std::atomic<std::uint64_t> next_id{1};

  // Worker thread only.
  std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> active;

  void submit(std::unique_ptr<Transfer> t) {
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        submitted.push_back(std::move(t));
        t = nullptr;
      }
    }
    if (t) {
      t->done(boost::asio::error::operation_aborted, Outcome{});
      return;
    }
    curl_multi_wakeup(multi);
  }

  void cancel(std::uint64_t id) {
    {
      std::lock_guard lock(mutex);
      cancelled.push_back(id);
    }
    curl_multi_wakeup(multi);
  }

  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    curl_multi_wakeup(multi);
  }

  void start(Transfer& t) {
    t.easy = curl_easy_init();
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    // The token lives only in this header list; verbose output stays off.
    std::string auth = "Authorization: Bearer " + t.request.bearer_token;
    t.headers = curl_slist_append(t.headers, auth.c_str());
    std::fill(auth.begin(), auth.end(), '\0');
    t.headers = curl_slist_append(t.headers, "Accept:");
    if (t.request.method == "POST") {
      t.headers = curl_slist_append(t.headers, "Content-Type: application/json");
      const std::string& body = t.request.json_body ? *t.request.json_body : std::string();
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str());
    } else {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headers);
    curl_multi_add_handle(multi, e);
  }

  static void finish(Transfer& t, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    const std::string& url = t.request.url;
    Outcome outcome;
    if (code == CURLE_OK) {
      outcome = Response{status, std::move(t.body), true};
    } else if (code == CURLE_TOO_MANY_REDIRECTS) {
      outcome = std::unexpected(Error{Error::Kind::redirect, url, curl_easy_strerror(code)});
    } else if (t.head_complete && status >= 200 && !(status >= 300 && status < 400)) {
      // The head arrived; the body did not.
      outcome = Response{status, std::move(t.body), false};
    } else {
      outcome = std::unexpected(Error{Error::Kind::request, url, curl_easy_strerror(code)});
    }
    t.done({}, std::move(outcome));
  }

  void run() {
    for (;;) {
      std::deque<std::unique_ptr<Transfer>> incoming;
      std::vector<std::uint64_t> cancels;
      bool stop_now;
      {
        std::lock_guard lock(mutex);
        incoming.swap(submitted);
        cancels.swap(cancelled);
        stop_now = stopping;
      }
      for (auto& t : incoming) {
        const auto id = t->id;
        start(*t);
        active.emplace(id, std::move(t));
      }
      for (auto id : cancels) abandon(id);
      if (stop_now) break;

      int running = 0;
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        const CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi, msg->easy_handle);
        auto owned = std::move(active.at(t->id));
        active.erase(t->id);
        finish(*owned, code);
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    std::vector<std::uint64_t> ids;
    for (auto& [id, t] : active) ids.push_back(id);
    for (auto id : ids) abandon(id);
  }

  void abandon(std::uint64_t id) {
    auto it = active.find(id);
    if (it == active.end()) return;
    auto owned = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, owned->easy);
    owned->done(boost::asio::error::operation_aborted, Outcome{});
  }
};

std::expected<std::shared_ptr<Client>, std::string> Client::create(
    std::chrono::milliseconds timeout) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global)));
  auto core = std::make_shared<Core>(timeout);
  core->multi = curl_multi_init();
  if (!core->multi) return std::unexpected(std::string("failed to create the transfer engine"));
  // Many runs at once share a few connections (HTTP/2 streams over TLS); further transfers
  // wait for a free one instead of flooding the service with connection attempts.
  curl_multi_setopt(core->multi, CURLMOPT_MAX_HOST_CONNECTIONS, 16L);
  try {
    core->worker = std::thread([core] { core->run(); });
  } catch (const std::system_error& e) {
    return std::unexpected(std::string(e.what()));
  }
  return std::shared_ptr<Client>(new Client(core));
}

Client::Client(std::shared_ptr<Core> core) : core_(std::move(core)) {}

Client::~Client() {
  core_->stop();
  if (core_->worker.get_id() == std::this_thread::get_id()) {
    core_->worker.detach();
  } else {
    core_->worker.join();
  }
}

boost::asio::awaitable<std::expected<Response, Error>> Client::send(Request request) {
  if (auto error = check(request)) co_return std::unexpected(std::move(*error));
  auto core = core_;
  auto transfer = std::make_unique<Transfer>();
  transfer->id = core->next_id++;
  transfer->request = std::move(request);

  auto initiation = [core, &transfer](auto handler) {
    auto executor = boost::asio::get_associated_executor(handler);
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    const auto id = transfer->id;
    if (slot.is_connected()) {
      // Arrives on the awaiting task's own executor.
      slot.assign([weak = std::weak_ptr<Core>(core), id](boost::asio::cancellation_type) {
        if (auto c = weak.lock()) c->cancel(id);
      });
    }
    transfer->done = [h = std::move(handler), executor, slot](boost::system::error_code ec,
                                                              Outcome outcome) mutable {
      boost::asio::post(executor,
                        [h = std::move(h), slot, ec, outcome = std::move(outcome)]() mutable {
                          if (slot.is_connected()) slot.clear();
                          std::move(h)(ec, std::move(outcome));
                        });
    };
    core->submit(std::move(transfer));
  };
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(boost::system::error_code, Outcome)>(
      initiation, boost::asio::use_awaitable);
}

}  // namespace velmora::http
