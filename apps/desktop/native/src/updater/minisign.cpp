#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstring>

namespace velmora::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict Base64 (standard alphabet, padded) of exactly `size` bytes.
bool decode(std::string_view text, std::uint8_t* out, std::size_t size) {
  if (text.empty()) return false;
  std::size_t written = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out, size, text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  return written == size && end == text.data() + text.size();
}

std::string_view without_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The lines as they are read, each with its carriage return if it has one; empty lines at the
// end are dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    out.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && without_cr(out.back()).empty()) out.pop_back();
  return out;
}

std::unexpected<std::string> malformed(std::string_view detail) {
  return std::unexpected("the update's signature is not a valid minisign signature (" +
                         std::string(detail) + ")");
}

// What `minisign -V` demands of a comment line: it reads each line into a fixed buffer and
// measures it up to the first NUL, so a longer line, or one with a NUL inside, reads as one that
// did not fit ("too long").
std::expected<void, std::string> check_comment_line(std::string_view line, std::string_view kind,
                                                    std::size_t max_bytes) {
  if (line.size() > max_bytes) {
    return malformed("its " + std::string(kind) + " line is longer than " +
                     std::to_string(max_bytes) + " bytes");
  }
  if (line.find('\0') != std::string_view::npos)
    return malformed("its " + std::string(kind) + " holds a NUL byte");
  return {};
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view base64) {
  std::uint8_t raw[42];
  if (!sodium_ready() || !decode(base64, raw, sizeof raw) || raw[0] != 'E' || raw[1] != 'd') {
    return std::unexpected(std::string(
        "the update-signing public key of this program is not a valid public key, so no update "
        "can be verified"));
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw + 2, key.key_id.size());
  std::memcpy(key.key.data(), raw + 10, key.key.size());
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  const auto lines = lines_of(text);
  if (lines.size() != 4) return malformed("it must have four lines");
  if (!lines[0].starts_with(kUntrusted)) return malformed("no untrusted comment");
  if (auto ok = check_comment_line(lines[0], "untrusted comment", kMaxUntrustedCommentLine); !ok)
    return std::unexpected(ok.error());
  std::uint8_t raw[74];
  if (!decode(without_cr(lines[1]), raw, sizeof raw))
    return malformed("the signature line is not 74 bytes of Base64");
  Signature sig;
  if (raw[0] == 'E' && raw[1] == 'D') {
    sig.prehashed = true;
  } else if (raw[0] == 'E' && raw[1] == 'd') {
    sig.prehashed = false;
  } else {
    return malformed("unknown signature algorithm");
  }
  std::memcpy(sig.key_id.data(), raw + 2, sig.key_id.size());
  std::memcpy(sig.signature.data(), raw + 10, sig.signature.size());
  if (!lines[2].starts_with(kTrusted)) return malformed("no trusted comment");
  if (auto ok = check_comment_line(lines[2], "trusted comment", kMaxTrustedCommentLine); !ok)
    return std::unexpected(ok.error());
  sig.trusted_comment = std::string(without_cr(lines[2]).substr(kTrusted.size()));
  if (sig.trusted_comment.find('\r') != std::string::npos)
    return malformed("its trusted comment holds a carriage return");
  if (!decode(without_cr(lines[3]), sig.global_signature.data(), sig.global_signature.size())) {
    return malformed("the trusted comment's signature is not 64 bytes of Base64");
  }
  return sig;
}

struct SignatureCheck::Digest {
  crypto_generichash_state state;
};

SignatureCheck::SignatureCheck(const PublicKey& key, Signature signature)
    : key_(key), signature_(std::move(signature)) {
  if (signature_.prehashed) {
    sodium_ready();
    digest_ = std::make_unique<Digest>();
    crypto_generichash_init(&digest_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
  }
}

SignatureCheck::~SignatureCheck() = default;

void SignatureCheck::update(std::span<const std::uint8_t> bytes) {
  if (digest_) {
    crypto_generichash_update(&digest_->state, bytes.data(), bytes.size());
  } else if (too_large_ || bytes.size() > kMaxLegacySignedBytes - whole_.size()) {
    too_large_ = true;
    whole_ = {};
  } else {
    whole_.insert(whole_.end(), bytes.begin(), bytes.end());
  }
}

std::expected<void, std::string> check_signer(const PublicKey& key, const Signature& signature) {
  if (!sodium_ready()) return std::unexpected(std::string("the signature library did not start"));
  if (signature.key_id != key.key_id) {
    return std::unexpected(std::string(
        "the update is signed with a key other than this program's update-signing key"));
  }
  // The trusted comment is signed together with the file's signature.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string("the signature or its trusted comment has been altered"));
  }
  return {};
}

std::expected<void, std::string> SignatureCheck::finish() {
  if (auto signer = check_signer(key_, signature_); !signer) return signer;
  if (too_large_) {
    return std::unexpected("the update is signed in the whole-file form, which is accepted only "
                           "for files up to " +
                           std::to_string(kMaxLegacySignedBytes / (1024 * 1024)) + " MiB");
  }
  int file_ok = -1;
  if (digest_) {
    std::uint8_t hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&digest_->state, hash, sizeof hash);
    file_ok = crypto_sign_verify_detached(signature_.signature.data(), hash, sizeof hash,
                                          key_.key.data());
  } else {
    file_ok = crypto_sign_verify_detached(signature_.signature.data(), whole_.data(), whole_.size(),
                                          key_.key.data());
  }
  if (file_ok != 0) {
    return std::unexpected(std::string("the downloaded file does not match its signature"));
  }
  return {};
}

std::expected<void, std::string> verify(std::string_view public_key, std::string_view signature,
                                        std::span<const std::uint8_t> file) {
  auto key = parse_public_key(public_key);
  if (!key) return std::unexpected(key.error());
  auto sig = parse_signature(signature);
  if (!sig) return std::unexpected(sig.error());
  SignatureCheck check(*key, std::move(*sig));
  check.update(file);
  return check.finish();
}

}  // namespace velmora::updater
