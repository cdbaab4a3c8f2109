// Whether a file can run as this program on this computer: an ELF executable of this build's
// class (32 or 64 bits), byte order and machine, whose program headers and loadable segments
// lie inside the file, and which, when of the shared-object type, is a position-independent
// executable (with a program interpreter and marked PIE), not a library. Its interpreter, if it
// names one, must be an absolute path to a regular file here that this user may run.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace velmora::updater {

// `file` holds the whole file.
std::expected<void, std::string> check_executable(std::span<const std::uint8_t> file);

// The same for an open file, read with pread.
std::expected<void, std::string> check_executable_file(int fd);

}  // namespace velmora::updater
