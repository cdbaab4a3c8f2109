#include "test_keys.hpp"

#include <elf.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <stdexcept>
#include <vector>

#include "updater/record.hpp"
#include "updater/release.hpp"

namespace velmora::updater::testing {

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string release_comment(std::string_view version) {
  return updater::release_comment(version, this_target(), this_arch());
}

std::string elf_program(std::size_t size, char fill) {
  // The running test program's own header: of this build's class, byte order and machine.
  std::string out(std::max(size, sizeof(Elf64_Ehdr)), fill);
  FILE* self = std::fopen("/proc/self/exe", "rb");
  if (!self || std::fread(out.data(), 1, sizeof(Elf64_Ehdr), self) != sizeof(Elf64_Ehdr))
    throw std::runtime_error("cannot read the test program's ELF header");
  std::fclose(self);
  return out;
}

TestKey::TestKey() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  crypto_sign_keypair(public_.data(), secret_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

TestKey TestKey::with_key_id(const std::array<std::uint8_t, 8>& id) const {
  TestKey copy = *this;
  copy.key_id_ = id;
  return copy;
}

std::string TestKey::public_key() const {
  std::vector<std::uint8_t> raw = {'E', 'd'};
  raw.insert(raw.end(), key_id_.begin(), key_id_.end());
  raw.insert(raw.end(), public_.begin(), public_.end());
  return base64(raw);
}

std::string TestKey::sign(std::span<const std::uint8_t> file, const SignOptions& options) const {
  std::array<std::uint8_t, 64> sig{};
  if (options.prehashed) {
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash(hash.data(), hash.size(), file.data(), file.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), secret_.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, file.data(), file.size(), secret_.data());
  }
  std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(options.prehashed ? 'D' : 'd')};
  line.insert(line.end(), key_id_.begin(), key_id_.end());
  line.insert(line.end(), sig.begin(), sig.end());

  std::vector<std::uint8_t> global(sig.begin(), sig.end());
  global.insert(global.end(), options.trusted_comment.begin(), options.trusted_comment.end());
  std::array<std::uint8_t, 64> global_sig{};
  crypto_sign_detached(global_sig.data(), nullptr, global.data(), global.size(), secret_.data());

  return "untrusted comment: signature from a test key\n" + base64(line) +
         "\ntrusted comment: " + options.trusted_comment + "\n" + base64(global_sig) + "\n";
}

std::string TestKey::sign(std::string_view file, const SignOptions& options) const {
  return sign(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), options);
}

}  // namespace velmora::updater::testing
