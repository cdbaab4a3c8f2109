// Whether a file can run as this program on this computer: an ELF executable of this build's
// class (32 or 64 bits), byte order and machine.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace velmora::updater {

// `head` holds the file's first bytes (at least the ELF header's 64, where the file has them).
std::expected<void, std::string> check_executable(std::span<const std::uint8_t> head);

// The same for an open file, read from its start.
std::expected<void, std::string> check_executable_file(int fd);

}  // namespace velmora::updater
