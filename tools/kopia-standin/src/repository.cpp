#include "repository.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>

namespace velmora::kopia_standin {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr std::string_view kFormatName = "velmora-kopia-standin";
constexpr int kFormatVersion = 1;
constexpr std::string_view kEncryption = "XCHACHA20-POLY1305-IETF";
constexpr std::string_view kHash = "BLAKE2B-256-KEYED";
constexpr std::string_view kKeyCheck = "velmora kopia stand-in key check";
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;

using Bytes = std::vector<unsigned char>;

std::string to_hex(std::span<const unsigned char> data) {
  std::string out(data.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data.data(), data.size());
  out.pop_back();
  return out;
}

std::optional<Bytes> from_hex(std::string_view text) {
  Bytes out(text.size() / 2 + 1);
  std::size_t len = 0;
  if (sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr) !=
          0 ||
      len * 2 != text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

std::string random_hex(std::size_t bytes) {
  Bytes buf(bytes);
  randombytes_buf(buf.data(), buf.size());
  return to_hex(buf);
}

bool is_lower_hex(std::string_view text, std::size_t length) {
  return text.size() == length && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::string errno_text(int err) { return std::strerror(err); }

// A name inside a message, quoted as Kopia quotes the paths it names: in double quotes, with
// quotes, backslashes and control characters escaped, so a name can neither end the message
// early, break it into lines, nor be read as part of its wording.
std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string quoted_name(const fs::path& path) { return quoted_name(std::string_view(path.native())); }

std::string already_exists(const fs::path& path) {
  return "unable to create " + quoted_name(path) + ", it already exists";
}

Result<Bytes> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string() + ": " + errno_text(errno));
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return data;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes next to the destination and renames, so a reader never sees half a file.
Result<void> write_file_atomic(const fs::path& path, std::span<const unsigned char> data,
                               mode_t mode) {
  const fs::path tmp =
      path.parent_path() / ("." + path.filename().string() + ".tmp-" + random_hex(6));
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected("cannot write " + path.string() + ": " + errno_text(errno));
  const bool ok = write_all(fd, data.data(), data.size());
  const int saved = errno;
  if (::close(fd) != 0 || !ok) {
    ::unlink(tmp.c_str());
    return std::unexpected("cannot write " + path.string() + ": " + errno_text(ok ? errno : saved));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return std::unexpected("cannot write " + path.string() + ": " + errno_text(err));
  }
  return {};
}

Bytes seal(const unsigned char* key, std::span<const unsigned char> plaintext,
           std::string_view ad) {
  Bytes out(kNonceBytes + plaintext.size() + kTagBytes);
  randombytes_buf(out.data(), kNonceBytes);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      out.data() + kNonceBytes, &written, plaintext.data(), plaintext.size(),
      reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), nullptr, out.data(), key);
  out.resize(kNonceBytes + written);
  return out;
}

std::optional<Bytes> unseal(const unsigned char* key, std::span<const unsigned char> sealed,
                            std::string_view ad) {
  if (sealed.size() < kNonceBytes + kTagBytes) return std::nullopt;
  Bytes out(sealed.size() - kNonceBytes - kTagBytes);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          out.data(), &written, nullptr, sealed.data() + kNonceBytes, sealed.size() - kNonceBytes,
          reinterpret_cast<const unsigned char*>(ad.data()), ad.size(), sealed.data(), key) != 0) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

std::span<const unsigned char> as_bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

json manifest_to_json(const Manifest& m, bool with_entries) {
  json j = {
      {"id", m.id},
      {"source", {{"host", m.source.host}, {"userName", m.source.user}, {"path", m.source.path}}},
      {"description", ""},
      {"startTime", m.start_time},
      {"endTime", m.end_time},
      {"stats",
       {{"totalSize", m.total_size}, {"fileCount", m.file_count}, {"dirCount", m.dir_count}}},
  };
  if (with_entries) {
    json entries = json::array();
    for (const Entry& e : m.entries) {
      entries.push_back({{"path", e.path},
                         {"dir", e.is_dir},
                         {"size", e.size},
                         {"mode", e.mode},
                         {"chunks", e.chunks}});
    }
    j["entries"] = std::move(entries);
  }
  return j;
}

Manifest manifest_from_json(const json& j) {
  Manifest m;
  m.id = j.at("id").get<std::string>();
  m.source = {j.at("source").at("host").get<std::string>(),
              j.at("source").at("userName").get<std::string>(),
              j.at("source").at("path").get<std::string>()};
  m.start_time = j.at("startTime").get<std::string>();
  m.end_time = j.at("endTime").get<std::string>();
  m.total_size = j.at("stats").at("totalSize").get<std::uint64_t>();
  m.file_count = j.at("stats").at("fileCount").get<std::uint64_t>();
  m.dir_count = j.at("stats").at("dirCount").get<std::uint64_t>();
  for (const json& e : j.at("entries")) {
    m.entries.push_back({e.at("path").get<std::string>(), e.at("dir").get<bool>(),
                         e.at("size").get<std::uint64_t>(), e.at("mode").get<std::uint32_t>(),
                         e.at("chunks").get<std::vector<std::string>>()});
  }
  return m;
}

// Creates every folder of `relative` below `target`, refusing to pass through anything
// that is not a real folder (a planted symbolic link would lead the restore elsewhere).
Result<fs::path> ensure_folders(const fs::path& target, std::string_view relative) {
  fs::path current = target;
  std::size_t start = 0;
  while (start < relative.size()) {
    const std::size_t slash = relative.find('/', start);
    const std::string_view part = relative.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    current /= std::string(part);
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(current, ec);
    if (st.type() == fs::file_type::not_found) {
      if (!fs::create_directory(current, ec) && ec) {
        return std::unexpected("cannot create folder " + current.string() + ": " + ec.message());
      }
    } else if (st.type() != fs::file_type::directory) {
      return std::unexpected("cannot restore into " + current.string() +
                             ": it exists and is not a folder");
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return current;
}

}  // namespace

double Progress::percent() const {
  if (bytes_total > 0)
    return 100.0 * static_cast<double>(bytes_done) / static_cast<double>(bytes_total);
  if (files_total > 0)
    return 100.0 * static_cast<double>(files_done) / static_cast<double>(files_total);
  return 100.0;
}

bool is_safe_relative_path(std::string_view stored) {
  if (stored.empty() || stored.front() == '/' || stored.find('\0') != std::string_view::npos)
    return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = stored.find('/', start);
    const std::string_view part = stored.substr(
        start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

std::string now_rfc3339() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1000000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<long long>(micros));
  return buf;
}

struct Repository::Keys {
  std::array<unsigned char, kKeyBytes> encryption{};
  std::array<unsigned char, kKeyBytes> hashing{};
  ~Keys() {
    sodium_memzero(encryption.data(), encryption.size());
    sodium_memzero(hashing.data(), hashing.size());
  }
};

namespace {

struct KdfParams {
  std::string salt_hex;
  unsigned long long ops = 0;
  std::size_t mem = 0;
};

Result<std::unique_ptr<Repository::Keys>> derive_keys(std::string_view password,
                                                      const KdfParams& kdf);

}  // namespace

Repository::Repository(fs::path root, std::unique_ptr<Keys> keys)
    : root_(std::move(root)), keys_(std::move(keys)) {}
Repository::Repository(Repository&&) noexcept = default;
Repository& Repository::operator=(Repository&&) noexcept = default;
Repository::~Repository() = default;

namespace {

Result<std::unique_ptr<Repository::Keys>> derive_keys(std::string_view password,
                                                      const KdfParams& kdf) {
  const auto salt = from_hex(kdf.salt_hex);
  if (!salt || salt->size() != crypto_pwhash_SALTBYTES)
    return std::unexpected(std::string("repository format record is damaged"));
  std::array<unsigned char, kKeyBytes> master{};
  if (crypto_pwhash(master.data(), master.size(), password.data(), password.size(), salt->data(),
                    kdf.ops, kdf.mem, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::unexpected(std::string("key derivation failed (out of memory)"));
  }
  auto keys = std::make_unique<Repository::Keys>();
  crypto_kdf_derive_from_key(keys->encryption.data(), kKeyBytes, 1, "VLMRBLOB", master.data());
  crypto_kdf_derive_from_key(keys->hashing.data(), kKeyBytes, 2, "VLMRHASH", master.data());
  sodium_memzero(master.data(), master.size());
  return keys;
}

Result<json> read_format(const fs::path& root) {
  const fs::path file = root / kFormatFile;
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::unexpected("repository not found at " + root.string());
  auto data = read_file(file);
  if (!data) return std::unexpected(data.error());
  json j = json::parse(data->begin(), data->end(), nullptr, false);
  if (j.is_discarded() || !j.is_object() || j.value("format", "") != kFormatName) {
    return std::unexpected("repository format record at " + file.string() + " is damaged");
  }
  if (j.value("formatVersion", 0) != kFormatVersion) {
    return std::unexpected("unsupported repository format version in " + file.string());
  }
  return j;
}

}  // namespace

Result<void> Repository::create(const fs::path& root, std::string_view password) {
  if (sodium_init() < 0) return std::unexpected(std::string("cannot initialise libsodium"));
  if (password.empty())
    return std::unexpected(std::string("a repository password is required (KOPIA_PASSWORD)"));
  std::error_code ec;
  const fs::file_status st = fs::status(root, ec);
  if (st.type() == fs::file_type::not_found) {
    // Like the real tool, only the last folder is created: its parent must exist.
    if (!fs::create_directory(root, ec))
      return std::unexpected("cannot create repository folder " + root.string() + ": " +
                             ec.message());
  } else if (st.type() != fs::file_type::directory) {
    return std::unexpected("repository path " + root.string() + " is not a folder");
  } else if (fs::exists(root / kFormatFile, ec)) {
    return std::unexpected("found existing repository in " + root.string());
  }
  for (const char* sub : {"blobs", "snapshots"}) {
    fs::create_directories(root / sub, ec);
    if (ec) return std::unexpected("cannot create " + (root / sub).string() + ": " + ec.message());
  }

  Bytes salt(crypto_pwhash_SALTBYTES);
  randombytes_buf(salt.data(), salt.size());
  const KdfParams kdf{to_hex(salt), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                      crypto_pwhash_MEMLIMIT_INTERACTIVE};
  auto keys = derive_keys(password, kdf);
  if (!keys) return std::unexpected(keys.error());
  const json format = {
      {"format", kFormatName},
      {"formatVersion", kFormatVersion},
      {"uniqueID", random_hex(16)},
      {"encryption", kEncryption},
      {"hash", kHash},
      {"kdf",
       {{"algorithm", "argon2id13"},
        {"salt", kdf.salt_hex},
        {"opsLimit", kdf.ops},
        {"memLimit", kdf.mem}}},
      {"keyCheck", to_hex(seal((*keys)->encryption.data(), as_bytes(kKeyCheck), "keycheck"))},
  };
  const std::string text = format.dump(2) + "\n";
  return write_file_atomic(root / kFormatFile, as_bytes(text), 0644);
}

Result<Repository> Repository::open(const fs::path& root, std::string_view password) {
  if (sodium_init() < 0) return std::unexpected(std::string("cannot initialise libsodium"));
  auto format = read_format(root);
  if (!format) return std::unexpected(format.error());
  if (password.empty())
    return std::unexpected(std::string("a repository password is required (KOPIA_PASSWORD)"));
  KdfParams kdf;
  std::optional<Bytes> check;
  try {
    const json& k = format->at("kdf");
    kdf = {k.at("salt").get<std::string>(), k.at("opsLimit").get<unsigned long long>(),
           k.at("memLimit").get<std::size_t>()};
    check = from_hex(format->at("keyCheck").get<std::string>());
  } catch (const json::exception&) {
    return std::unexpected("repository format record in " + root.string() + " is damaged");
  }
  // A tampered record must not make us burn unbounded time or memory.
  if (!check || kdf.ops < crypto_pwhash_OPSLIMIT_MIN ||
      kdf.ops > crypto_pwhash_OPSLIMIT_SENSITIVE || kdf.mem < crypto_pwhash_MEMLIMIT_MIN ||
      kdf.mem > crypto_pwhash_MEMLIMIT_SENSITIVE) {
    return std::unexpected("repository format record in " + root.string() + " is damaged");
  }
  auto keys = derive_keys(password, kdf);
  if (!keys) return std::unexpected(keys.error());
  const auto opened = unseal((*keys)->encryption.data(), *check, "keycheck");
  if (!opened || std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()) !=
                     kKeyCheck) {
    return std::unexpected(std::string("invalid repository password"));
  }
  return Repository(root, std::move(*keys));
}

Result<RepositoryInfo> Repository::describe(const fs::path& root) {
  auto format = read_format(root);
  if (!format) return std::unexpected(format.error());
  return RepositoryInfo{format->value("uniqueID", ""), format->value("encryption", ""),
                        format->value("hash", "")};
}

Result<std::string> Repository::put_chunk(std::span<const unsigned char> data) {
  std::array<unsigned char, 32> digest{};
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), keys_->hashing.data(),
                     kKeyBytes);
  const std::string id = to_hex(digest);
  const fs::path dir = root_ / "blobs" / id.substr(0, 2);
  const fs::path file = dir / id;
  std::error_code ec;
  if (fs::exists(file, ec)) return id;  // same content already stored
  fs::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create " + dir.string() + ": " + ec.message());
  const Bytes sealed = seal(keys_->encryption.data(), data, "blob:" + id);
  if (auto w = write_file_atomic(file, sealed, 0644); !w) return std::unexpected(w.error());
  return id;
}

Result<std::vector<unsigned char>> Repository::get_chunk(std::string_view id) const {
  if (!is_lower_hex(id, 64)) return std::unexpected("invalid content id " + std::string(id));
  const fs::path file = root_ / "blobs" / std::string(id.substr(0, 2)) / std::string(id);
  auto sealed = read_file(file);
  if (!sealed)
    return std::unexpected("content " + std::string(id) + " is missing from the repository");
  auto plain = unseal(keys_->encryption.data(), *sealed, "blob:" + std::string(id));
  if (!plain) return std::unexpected("content " + std::string(id) + " is damaged");
  return std::move(*plain);
}

Result<void> Repository::write_manifest(const Manifest& manifest) {
  if (!is_lower_hex(manifest.id, 32)) return std::unexpected("invalid snapshot id " + manifest.id);
  const std::string text = manifest_to_json(manifest, true).dump();
  const Bytes sealed = seal(keys_->encryption.data(), as_bytes(text), "snapshot:" + manifest.id);
  return write_file_atomic(root_ / "snapshots" / (manifest.id + ".snap"), sealed, 0644);
}

Result<Manifest> Repository::load(std::string_view id) const {
  // A well-formed id is named as it is; anything else that came in is quoted.
  const std::string named = is_lower_hex(id, 32) ? std::string(id) : quoted_name(id);
  const std::string not_found = "snapshot " + named + " not found";
  if (!is_lower_hex(id, 32)) return std::unexpected(not_found);
  const fs::path file = root_ / "snapshots" / (std::string(id) + ".snap");
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::unexpected(not_found);
  auto sealed = read_file(file);
  if (!sealed) return std::unexpected(sealed.error());
  auto plain = unseal(keys_->encryption.data(), *sealed, "snapshot:" + std::string(id));
  if (!plain) return std::unexpected("snapshot " + std::string(id) + " is damaged");
  try {
    Manifest m = manifest_from_json(json::parse(plain->begin(), plain->end()));
    if (m.id != id) return std::unexpected("snapshot " + std::string(id) + " is damaged");
    return m;
  } catch (const json::exception&) {
    return std::unexpected("snapshot " + std::string(id) + " is damaged");
  }
}

Result<std::vector<Manifest>> Repository::list() const {
  std::vector<Manifest> out;
  std::error_code ec;
  for (fs::directory_iterator it(root_ / "snapshots", ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".snap") continue;
    auto m = load(p.stem().string());
    if (!m) return std::unexpected(m.error());
    m->entries.clear();
    out.push_back(std::move(*m));
  }
  if (ec) return std::unexpected("cannot list snapshots: " + ec.message());
  std::ranges::sort(out, [](const Manifest& a, const Manifest& b) {
    return std::tie(a.start_time, a.id) < std::tie(b.start_time, b.id);
  });
  return out;
}

Result<Manifest> Repository::snapshot(const fs::path& source_dir, const Source& source,
                                      const ProgressFn& progress) {
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(fs::absolute(source_dir, ec), ec);
  if (ec || !fs::is_directory(base, ec))
    return std::unexpected(source_dir.string() + " is not a folder");

  Manifest m;
  m.id = random_hex(16);
  m.source = source;
  m.source.path = base.string();
  m.start_time = now_rfc3339();

  fs::recursive_directory_iterator it(base, fs::directory_options::none, ec);
  for (fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    const std::string rel = it->path().lexically_relative(base).generic_string();
    if (st.type() == fs::file_type::directory) {
      m.entries.push_back({rel, true, 0, static_cast<std::uint32_t>(st.permissions()) & 0777u, {}});
    } else if (st.type() == fs::file_type::regular) {
      const std::uint64_t size = it->file_size(ec);
      if (ec) break;
      m.entries.push_back(
          {rel, false, size, static_cast<std::uint32_t>(st.permissions()) & 0777u, {}});
    } else {
      std::cerr << "skipping " << it->path().string() << ": not a regular file or folder\n";
    }
  }
  if (ec) return std::unexpected("cannot read " + base.string() + ": " + ec.message());
  std::ranges::sort(m.entries, [](const Entry& a, const Entry& b) { return a.path < b.path; });

  Progress p;
  for (const Entry& e : m.entries) {
    if (e.is_dir) continue;
    ++p.files_total;
    p.bytes_total += e.size;
  }
  Bytes buffer(kChunkBytes);
  for (Entry& e : m.entries) {
    if (e.is_dir) {
      ++m.dir_count;
      continue;
    }
    const fs::path file = base / e.path;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("cannot read " + file.string() + ": " + errno_text(errno));
    std::uint64_t read_total = 0;
    while (in) {
      in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
      const auto n = static_cast<std::size_t>(in.gcount());
      if (n == 0) break;
      auto id = put_chunk({buffer.data(), n});
      if (!id) return std::unexpected(id.error());
      e.chunks.push_back(std::move(*id));
      read_total += n;
      p.bytes_done += n;
      if (progress) progress(p);
    }
    if (in.bad()) return std::unexpected("cannot read " + file.string());
    e.size = read_total;  // what was actually stored, should the file have changed meanwhile
    m.total_size += read_total;
    ++m.file_count;
    ++p.files_done;
    if (progress) progress(p);
  }
  m.end_time = now_rfc3339();
  if (auto w = write_manifest(m); !w) return std::unexpected(w.error());
  p.finished = true;
  if (progress) progress(p);
  return m;
}

Result<Progress> Repository::restore(std::string_view id, const fs::path& target,
                                     const ProgressFn& progress, bool overwrite_files) const {
  auto loaded = load(id);
  if (!loaded) return std::unexpected(loaded.error());
  const Manifest& m = *loaded;
  // Check every name before writing anything: a snapshot must never reach outside the target.
  for (const Entry& e : m.entries) {
    if (!is_safe_relative_path(e.path))
      return std::unexpected("snapshot " + m.id + " holds an unsafe file name: " + e.path);
  }
  std::error_code ec;
  if (!overwrite_files) {
    for (const Entry& e : m.entries) {
      if (e.is_dir) continue;
      const auto type = fs::symlink_status(target / e.path, ec).type();
      if (type != fs::file_type::not_found && type != fs::file_type::none)
        return std::unexpected(already_exists(target / e.path));
    }
  }
  fs::create_directories(target, ec);
  if (ec || !fs::is_directory(target, ec))
    return std::unexpected("cannot create target folder " + quoted_name(target));

  Progress p;
  for (const Entry& e : m.entries) {
    if (e.is_dir) continue;
    ++p.files_total;
    p.bytes_total += e.size;
  }
  if (progress) progress(p);
  for (const Entry& e : m.entries) {
    if (e.is_dir) {
      auto dir = ensure_folders(target, e.path);
      if (!dir) return std::unexpected(dir.error());
      if (e.mode != 0) fs::permissions(*dir, static_cast<fs::perms>(e.mode | 0700u), ec);
      continue;
    }
    const std::size_t slash = e.path.rfind('/');
    fs::path parent = target;
    if (slash != std::string::npos) {
      auto dir = ensure_folders(target, std::string_view(e.path).substr(0, slash));
      if (!dir) return std::unexpected(dir.error());
      parent = *dir;
    }
    const fs::path final_path = parent / e.path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (fs::symlink_status(final_path, ec).type() == fs::file_type::directory) {
      return std::unexpected("cannot restore " + quoted_name(final_path) +
                             ": a folder of that name exists");
    }
    // Written beside its final name and renamed, so an interrupted restore never leaves a
    // half-written file in place of a good one.
    const fs::path tmp =
        parent / ("." + final_path.filename().string() + ".restore-" + random_hex(6));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
      return std::unexpected("cannot write " + quoted_name(final_path) + ": " + errno_text(errno));
    auto fail = [&](std::string message) -> Result<Progress> {
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(std::move(message));
    };
    std::uint64_t written = 0;
    for (const std::string& chunk_id : e.chunks) {
      auto chunk = get_chunk(chunk_id);
      if (!chunk) return fail(chunk.error());
      if (!write_all(fd, chunk->data(), chunk->size()))
        return fail("cannot write " + quoted_name(final_path) + ": " + errno_text(errno));
      written += chunk->size();
      p.bytes_done += chunk->size();
      if (progress) progress(p);
    }
    if (written != e.size)
      return fail("snapshot " + m.id + " is damaged: " + e.path + " has the wrong size");
    if (::fchmod(fd, static_cast<mode_t>(e.mode != 0 ? e.mode : 0644)) != 0)
      return fail("cannot set the mode of " + quoted_name(final_path));
    if (::close(fd) != 0) {
      ::unlink(tmp.c_str());
      return std::unexpected("cannot write " + quoted_name(final_path) + ": " + errno_text(errno));
    }
    // Without overwriting, a file that appeared meanwhile still wins over the restored one.
    const unsigned flags = overwrite_files ? 0u : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, final_path.c_str(), flags) != 0) {
      const int err = errno;
      ::unlink(tmp.c_str());
      if (err == EEXIST)
        return std::unexpected(already_exists(final_path));
      return std::unexpected("cannot write " + quoted_name(final_path) + ": " + errno_text(err));
    }
    ++p.files_done;
    if (progress) progress(p);
  }
  p.finished = true;
  if (progress) progress(p);
  return p;
}

}  // namespace velmora::kopia_standin
