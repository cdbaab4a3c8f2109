// A small encrypted, content-addressed snapshot store that answers the handful of command
// lines the desktop program sends to its backup tool. Everything under the repository
// folder except the format record is encrypted with a key derived from the password.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::kopia_standin {

template <class T>
using Result = std::expected<T, std::string>;

inline constexpr std::string_view kFormatFile = "kopia.repository";
inline constexpr std::size_t kChunkBytes = 1 << 20;

struct Source {
  std::string host;
  std::string user;
  std::string path;
};

struct Entry {
  std::string path;  // relative, '/'-separated
  bool is_dir = false;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;
  std::vector<std::string> chunks;
};

struct Manifest {
  std::string id;
  Source source;
  std::string start_time;
  std::string end_time;
  std::uint64_t total_size = 0;
  std::uint64_t file_count = 0;
  std::uint64_t dir_count = 0;
  std::vector<Entry> entries;
};

struct Progress {
  std::uint64_t files_done = 0;
  std::uint64_t files_total = 0;
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0;
  bool finished = false;
  double percent() const;
};
using ProgressFn = std::function<void(const Progress&)>;

/** What the format record tells without the password. */
struct RepositoryInfo {
  std::string unique_id;
  std::string encryption;
  std::string hash;
};

/** True for a stored name that stays inside the folder it is restored into. */
bool is_safe_relative_path(std::string_view stored);

std::string now_rfc3339();

class Repository {
 public:
  static Result<void> create(const std::filesystem::path& root, std::string_view password);
  static Result<Repository> open(const std::filesystem::path& root, std::string_view password);
  static Result<RepositoryInfo> describe(const std::filesystem::path& root);

  Repository(Repository&&) noexcept;
  Repository& operator=(Repository&&) noexcept;
  ~Repository();

  Result<Manifest> snapshot(const std::filesystem::path& source_dir, const Source& source,
                            const ProgressFn& progress);
  Result<std::vector<Manifest>> list() const;  // entries left empty
  Result<Manifest> load(std::string_view id) const;
  // With overwrite_files false, a restore that would replace an existing file or symbolic link
  // fails before it writes anything.
  Result<Progress> restore(std::string_view id, const std::filesystem::path& target,
                           const ProgressFn& progress, bool overwrite_files = true) const;

  // Building blocks, public so tests can craft repositories the command line never writes.
  Result<std::string> put_chunk(std::span<const unsigned char> data);
  Result<std::vector<unsigned char>> get_chunk(std::string_view id) const;
  Result<void> write_manifest(const Manifest& manifest);

  struct Keys;  // wiped on destruction

 private:
  Repository(std::filesystem::path root, std::unique_ptr<Keys> keys);
  std::filesystem::path root_;
  std::unique_ptr<Keys> keys_;
};

}  // namespace velmora::kopia_standin
