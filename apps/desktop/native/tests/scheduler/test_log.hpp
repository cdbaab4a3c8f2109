// Captures the process's log lines for assertions: the logger writes to a temporary file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora::testing {

class LogCapture {
 public:
  // Installs the capture on first use (level trace for every target).
  LogCapture();
  // Lines written since this capture was made.
  std::vector<std::string> lines() const;
  std::string text() const;
  // Lines since this capture that contain `needle`.
  std::size_t count(const std::string& needle) const;

 private:
  long start_;
};

}  // namespace velmora::testing
