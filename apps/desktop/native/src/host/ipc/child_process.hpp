// Runs a child program with piped output, read on a thread of its own.
#pragma once

#include <sys/types.h>

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::host {

struct ChildSpec {
  std::string program;                     // absolute path; no shell, no PATH search
  std::vector<std::string> args;           // passed as given
  std::map<std::string, std::string> env;  // added to the inherited environment
};

struct ChildExit {
  std::optional<int> code;  // absent when a signal ended the child
  std::optional<int> signal;
};

enum class Stream { out, err };

struct ChildCallbacks {
  std::function<void(Stream, std::string_view bytes)> data;  // raw chunks, in order per stream
  // Reading the output or waiting for the child failed; exit follows.
  std::function<void(const std::string& error)> error;
  std::function<void(ChildExit)> exit;                       // after both pipes reached EOF
};

// Starts the child; the callbacks then run on the reader thread, one at a time.
std::expected<pid_t, std::string> start_child(const ChildSpec& child, ChildCallbacks callbacks);

// Splits a byte stream into lines at "\n"; a trailing piece without "\n" comes out at finish().
class LineSplitter {
 public:
  template <class F>
  void feed(std::string_view bytes, F&& on_line) {
    for (char c : bytes) {
      if (c == '\n') {
        on_line(std::move(pending_));
        pending_.clear();
      } else {
        pending_ += c;
      }
    }
  }
  template <class F>
  void finish(F&& on_line) {
    if (!pending_.empty()) on_line(std::move(pending_));
    pending_.clear();
  }

 private:
  std::string pending_;
};

}  // namespace velmora::host
