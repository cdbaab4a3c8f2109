// An in-process HTTP server on loopback that records what it receives.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct SeenRequest {
  std::string method;
  std::string target;  // path and query
  std::string authorization;
  std::string content_type;
  std::string body;
  std::chrono::steady_clock::time_point at;
};

// Holds server handlers until the test opens it; from then on they pass at once.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // Without keep-alive every request gets a connection of its own (the server has a thread per
  // open connection, so many idle kept-alive ones would starve it). `threads` is how many
  // requests it can answer at once.
  explicit TestServer(bool keep_alive = true, std::size_t threads = 8) {
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    auto route = [this](const httplib::Request& req, httplib::Response& res) {
      Handler handler;
      {
        std::lock_guard lock(mutex_);
        seen_.push_back({req.method, req.target, req.get_header_value("Authorization"),
                         req.get_header_value("Content-Type"), req.body,
                         std::chrono::steady_clock::now()});
        handler = handler_;
      }
      if (handler) {
        handler(req, res);
      } else {
        res.status = 404;
      }
    };
    server_.Get(".*", route);
    server_.Post(".*", route);
    server_.set_keep_alive_max_count(keep_alive ? 1000 : 1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    server_.stop();
    thread_.join();
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Requests to exactly this target (path and query).
  size_t count(const std::string& target) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& r : seen_) n += r.target == target;
    return n;
  }
  // Requests whose target ends with `suffix`.
  size_t count_ending(const std::string& suffix) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const auto& r : seen_) n += r.target.ends_with(suffix);
    return n;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<SeenRequest> seen_;
};

}  // namespace velmora::testing
