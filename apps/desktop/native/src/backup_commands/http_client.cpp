#include "backup_commands/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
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

#include "text/ascii.hpp"

namespace velmora::http {

namespace {

using Outcome = std::expected<Response, Error>;
using Done = std::move_only_function<void(boost::system::error_code, Outcome)>;

struct Transfer {
  std::uint64_t id = 0;
  Request request;
  std::string origin;  // scheme, host and port of the request's address
  Done done;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  bool head_complete = false;
  std::string url;  // the address now being fetched (a redirect's target after one)
  int redirects = 0;
  std::chrono::steady_clock::time_point started;  // the time-out counts from here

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

// "scheme://host:port" of an absolute address (the port filled in from the scheme), or empty.
std::string origin_of(const std::string& address) {
  CURLU* url = curl_url();
  std::string origin;
  if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      // Scheme and host compare without regard to case (ASCII only).
      origin = text::ascii_lower(scheme) + "://" + text::ascii_lower(host) + ":" + port;
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(url);
  return origin;
}

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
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

// While a normal request waits, this many free transfers in a row go to follow-ups; the next
// goes to the oldest normal request. Follow-ups keep most of the turns, so every run's heartbeat
// still goes out in a burst, but a steady stream of them cannot hold new work back for ever.
constexpr int kFollowUpTurns = 3;

// Transfers in progress to one origin, and those waiting for their turn: follow-ups first, then
// normal requests, each lane in the order of submission. A waiting transfer's time-out has not
// started yet: a burst of requests must not spend it in the queue.
struct OriginQueue {
  std::size_t active = 0;
  std::deque<std::unique_ptr<Transfer>> follow_ups;
  std::deque<std::unique_ptr<Transfer>> waiting;
  int follow_up_streak = 0;  // turns follow-ups took in a row while a normal request waited

  bool idle() const { return active == 0 && follow_ups.empty() && waiting.empty(); }
  std::deque<std::unique_ptr<Transfer>>& lane(const Transfer& t) {
    return t.request.priority == Priority::follow_up ? follow_ups : waiting;
  }
  std::unique_ptr<Transfer> take_next() {
    const bool normal_due =
        !waiting.empty() && (follow_ups.empty() || follow_up_streak >= kFollowUpTurns);
    if (normal_due) {
      follow_up_streak = 0;
    } else if (!waiting.empty()) {
      ++follow_up_streak;
    }
    auto& from = normal_due ? waiting : follow_ups;
    if (from.empty()) return nullptr;
    auto next = std::move(from.front());
    from.pop_front();
    return next;
  }
};

// Keeps the service from being flooded with connections when many runs report at once.
constexpr std::size_t kTransfersPerOrigin = 16;
constexpr int kMaxRedirects = 10;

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
  std::unordered_map<std::string, OriginQueue> origins;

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

  // Moves what other threads submitted into the origins' queues, then starts waiting ones
  // while there is room: all are queued first, so the queue decides the order of a batch too.
  void take_submitted() {
    std::deque<std::unique_ptr<Transfer>> incoming;
    {
      std::lock_guard lock(mutex);
      incoming.swap(submitted);
    }
    std::vector<OriginQueue*> touched;
    for (auto& t : incoming) {
      auto& queue = origins[t->origin];
      queue.lane(*t).push_back(std::move(t));
      if (std::ranges::find(touched, &queue) == touched.end()) touched.push_back(&queue);
    }
    for (auto* queue : touched) pump(*queue);
  }

  void pump(OriginQueue& queue) {
    while (queue.active < kTransfersPerOrigin) {
      auto next = queue.take_next();
      if (!next) break;
      ++queue.active;
      start(*next);
      const auto id = next->id;
      active.emplace(id, std::move(next));
    }
  }

  // A transfer of this origin ended: the next waiting one starts. Requests submitted meanwhile
  // are queued first, so a follow-up sent while the transfer ran competes for its place.
  void release(const std::string& origin) {
    auto it = origins.find(origin);
    if (it == origins.end()) return;
    if (it->second.active > 0) --it->second.active;
    take_submitted();
    it = origins.find(origin);
    if (it == origins.end()) return;
    pump(it->second);
    if (it->second.idle()) origins.erase(it);
  }

  void start(Transfer& t) {
    t.easy = curl_easy_init();
    t.url = t.request.url;
    t.started = std::chrono::steady_clock::now();
    CURL* e = t.easy;
    curl_easy_setopt(e, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed here, not by the engine: only within the request's own origin,
    // with the same method and body. The token is never sent to another host.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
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

  struct Followed {
    bool going = false;           // the transfer goes on to the redirect's target
    std::optional<Error> error;  // the redirect ends the request
  };

  // A redirect within the origin: the same handle goes again to the target, with the same
  // method, body and token and what is left of the time-out. A 3xx without a usable Location
  // is the answer itself.
  Followed follow(Transfer& t) {
    char* location = nullptr;
    curl_easy_getinfo(t.easy, CURLINFO_REDIRECT_URL, &location);
    if (!location) return {};
    const std::string target = location;
    if (origin_of(target) != t.origin) {
      return {false, Error{Error::Kind::redirect, t.request.url, "redirect to another host refused"}};
    }
    if (++t.redirects > kMaxRedirects) {
      return {false, Error{Error::Kind::redirect, t.request.url, "too many redirects"}};
    }
    using namespace std::chrono;
    const auto left = timeout - duration_cast<milliseconds>(steady_clock::now() - t.started);
    if (left <= milliseconds::zero()) {
      return {false, Error{Error::Kind::request, t.request.url,
                           curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)}};
    }
    curl_multi_remove_handle(multi, t.easy);
    t.url = target;
    t.body.clear();
    t.head_complete = false;
    curl_easy_setopt(t.easy, CURLOPT_URL, t.url.c_str());
    curl_easy_setopt(t.easy, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    curl_multi_add_handle(multi, t.easy);
    return {true, std::nullopt};
  }

  static void finish(Transfer& t, CURLcode code) {
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    const std::string& url = t.request.url;
    Outcome outcome;
    if (code == CURLE_OK) {
      outcome = Response{status, std::move(t.body), true};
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
      std::vector<std::uint64_t> cancels;
      bool stop_now;
      {
        std::lock_guard lock(mutex);
        cancels.swap(cancelled);
        stop_now = stopping;
      }
      take_submitted();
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
        long status = 0;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
        std::optional<Error> refused;
        if (code == CURLE_OK && is_redirect(status)) {
          auto followed = follow(*t);
          if (followed.going) continue;
          refused = std::move(followed.error);
        }
        curl_multi_remove_handle(multi, msg->easy_handle);
        auto owned = std::move(active.at(t->id));
        active.erase(t->id);
        if (refused) {
          owned->done({}, std::unexpected(std::move(*refused)));
        } else {
          finish(*owned, code);
        }
        release(owned->origin);
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& [origin, queue] : origins) {
      while (auto t = queue.take_next()) t->done(boost::asio::error::operation_aborted, Outcome{});
    }
    std::vector<std::uint64_t> ids;
    for (auto& [id, t] : active) ids.push_back(id);
    for (auto id : ids) abandon(id);
  }

  void abandon(std::uint64_t id) {
    auto it = active.find(id);
    if (it == active.end()) {
      // Perhaps still waiting for its turn.
      for (auto& [origin, queue] : origins) {
        for (auto* lane : {&queue.follow_ups, &queue.waiting}) {
          auto w = std::find_if(lane->begin(), lane->end(),
                                [id](const auto& t) { return t->id == id; });
          if (w == lane->end()) continue;
          auto owned = std::move(*w);
          lane->erase(w);
          owned->done(boost::asio::error::operation_aborted, Outcome{});
          return;
        }
      }
      return;
    }
    auto owned = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi, owned->easy);
    owned->done(boost::asio::error::operation_aborted, Outcome{});
    release(owned->origin);
  }
};

std::expected<std::shared_ptr<Client>, std::string> Client::create(
    std::chrono::milliseconds timeout) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(global)));
  auto core = std::make_shared<Core>(timeout);
  core->multi = curl_multi_init();
  if (!core->multi) return std::unexpected(std::string("failed to create the transfer engine"));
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
  transfer->origin = origin_of(request.url);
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
