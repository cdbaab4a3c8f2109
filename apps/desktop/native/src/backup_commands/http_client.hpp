// The HTTP client of the scheduler and the run reporter, on libcurl. Transfers run on the
// client's own worker thread, so they never block the task runtime; a request whose task is
// cancelled is abandoned at once. At most 16 transfers per origin run at a time; the others wait
// their turn, follow-ups mostly ahead of normal requests, and a request's time-out starts only
// when its transfer does. Redirects are followed within the request's origin only (method, body
// and token kept); one to another host is refused, so the token never leaves the service.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "text/utf8.hpp"
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::http {

// A follow-up belongs to work the service already knows of (a created run's heartbeats and
// completion): while its origin is at its limit, it gets the next free transfer before a
// normal request still waiting, so new work cannot starve what is already under way. Only three
// turns in a row, though: every fourth free transfer goes to the oldest waiting normal request,
// so a steady stream of follow-ups cannot starve new work either.
enum class Priority { normal, follow_up };

struct Request {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::string bearer_token;  // sent as "Authorization: Bearer ..."; never logged
  std::optional<std::string> json_body;
  Priority priority = Priority::normal;
};

struct Response {
  long status = 0;
  std::string body;
  // False when the answer head arrived but its body could not be read to the end.
  bool body_complete = true;
};

struct Error {
  enum class Kind { builder, request, redirect, body, decode };
  Kind kind = Kind::request;
  std::string url;     // empty when the error carries no address
  std::string detail;  // a short reason, never containing the token

  // "error sending request for url (...)" and the like.
  std::string text() const;
};

class Client {
 public:
  // A client whose every request has this total time-out. The error text says what failed.
  static std::expected<std::shared_ptr<Client>, std::string> create(
      std::chrono::milliseconds timeout);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one request. Cancelling the awaiting task abandons the transfer (the task then ends
  // with operation_aborted).
  boost::asio::awaitable<std::expected<Response, Error>> send(Request request);

  struct Core;

 private:
  explicit Client(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

// "404 Not Found"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_text(long status);
// UTF-8 text with every invalid sequence replaced by U+FFFD.
using text::lossy_utf8;

}  // namespace velmora::http
