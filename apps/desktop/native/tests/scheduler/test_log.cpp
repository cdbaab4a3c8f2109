#include "test_log.hpp"

#include <cstdio>
#include <mutex>
#include <sstream>

#include "log/log.hpp"

namespace velmora::testing {

namespace {

std::FILE* sink() {
  static std::FILE* file = [] {
    std::FILE* f = std::tmpfile();
    log::install(*log::Filter::parse("trace"), false, f);
    return f;
  }();
  return file;
}

std::string read_from(long offset) {
  std::FILE* f = sink();
  // The logger appends under its own lock and flushes every line; read through a second handle.
  std::string path = "/proc/self/fd/" + std::to_string(fileno(f));
  std::FILE* reader = std::fopen(path.c_str(), "rb");
  if (!reader) return {};
  std::fseek(reader, offset, SEEK_SET);
  std::string out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, reader)) > 0) out.append(buffer, n);
  std::fclose(reader);
  return out;
}

long current_size() {
  std::string path = "/proc/self/fd/" + std::to_string(fileno(sink()));
  std::FILE* reader = std::fopen(path.c_str(), "rb");
  if (!reader) return 0;
  std::fseek(reader, 0, SEEK_END);
  long size = std::ftell(reader);
  std::fclose(reader);
  return size;
}

}  // namespace

LogCapture::LogCapture() : start_(current_size()) {}

std::string LogCapture::text() const { return read_from(start_); }

std::vector<std::string> LogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(text());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::size_t LogCapture::count(const std::string& needle) const {
  std::size_t n = 0;
  for (const auto& line : lines()) {
    if (line.find(needle) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace velmora::testing
