// Update-signing keys made for a test, and signatures in the minisign format made with them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmora::updater::testing {

// The trusted comment of a release of `version` for this build's platform and architecture.
std::string release_comment(std::string_view version);

struct SignOptions {
  bool prehashed = true;
  std::string trusted_comment = release_comment("0.2.0");
};

class TestKey {
 public:
  TestKey();  // a fresh key pair with a random key id
  // The same key pair under another key id.
  TestKey with_key_id(const std::array<std::uint8_t, 8>& id) const;

  std::string public_key() const;  // one Base64 line
  std::string sign(std::span<const std::uint8_t> file, const SignOptions& options = {}) const;
  std::string sign(std::string_view file, const SignOptions& options = {}) const;
  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_{};
  std::array<std::uint8_t, 64> secret_{};
};

std::string base64(std::span<const std::uint8_t> bytes);

// What elf_program's headers take at its start.
inline constexpr std::size_t kElfHeadBytes = 512;

// The interpreter that the running test program names (its PT_INTERP entry).
std::string own_interpreter();

// `size` bytes (at least kElfHeadBytes) that pass as a position-independent executable of this
// build's kind, with the test program's interpreter: its headers, then `fill`.
std::string elf_program(std::size_t size, char fill = 'n');

// The same, of at least `size` bytes, whose interpreter entry holds `entry` as it is (with or
// without a NUL), placed after the headers.
std::string elf_program_with_interpreter(std::string_view entry, std::size_t size = 4096);

}  // namespace velmora::updater::testing
