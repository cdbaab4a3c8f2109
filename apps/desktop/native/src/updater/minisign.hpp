// Update signatures in the minisign format: an Ed25519 signature of the file (or of its
// BLAKE2b-512 digest), plus a second signature that binds the trusted comment to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": the file's BLAKE2b-512 digest is signed; "Ed": the file itself
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key as one Base64 line (the second line of a minisign public key file).
std::expected<PublicKey, std::string> parse_public_key(std::string_view base64);

// The longest comment lines that `minisign -V` accepts, counting "trusted comment: " or
// "untrusted comment: " and a carriage return where the line has one (8173 and 1003 bytes of
// comment): a signature it would refuse is refused here too.
inline constexpr std::size_t kMaxTrustedCommentLine = 8190;
inline constexpr std::size_t kMaxUntrustedCommentLine = 1022;

// The four lines of a minisign signature file. A comment line that holds a NUL byte is refused,
// as `minisign -V` refuses it; so is a trusted comment that holds a carriage return other than
// the line's end: minisign ends the comment there, which leaves the rest of the line unsigned.
std::expected<Signature, std::string> parse_signature(std::string_view text);

// The form that signs the file itself ("Ed") needs the whole file in memory: it is accepted only
// for files up to this size.
inline constexpr std::uint64_t kMaxLegacySignedBytes = 16 * 1024 * 1024;

// What can be checked before the file is fetched: the signature is by this key (key id), and its
// trusted comment is the one the key signed.
std::expected<void, std::string> check_signer(const PublicKey& key, const Signature& signature);

// Checks a file fed in pieces against its signature.
class SignatureCheck {
 public:
  SignatureCheck(const PublicKey& key, Signature signature);
  ~SignatureCheck();
  SignatureCheck(const SignatureCheck&) = delete;
  SignatureCheck& operator=(const SignatureCheck&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  // The reason when the file, the key or the trusted comment does not match.
  std::expected<void, std::string> finish();

 private:
  PublicKey key_;
  Signature signature_;
  std::vector<std::uint8_t> whole_;  // only for signatures of the file itself
  bool too_large_ = false;
  struct Digest;
  std::unique_ptr<Digest> digest_;
};

// The whole check on bytes in memory.
std::expected<void, std::string> verify(std::string_view public_key, std::string_view signature,
                                        std::span<const std::uint8_t> file);

}  // namespace velmora::updater
