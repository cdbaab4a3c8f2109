// Scoped file-system operations: create folders, test existence and read, below the allowed
// roots only. Runs on the router's workers.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "host/ipc/args.hpp"
#include "host/ipc/fs_scope.hpp"
#include "host/ipc/paths.hpp"
#include "host/ipc/router.hpp"

namespace velmora::host {

namespace {

namespace stdfs = std::filesystem;

struct LineReader final : Resource {
  std::mutex mutex;
  std::ifstream in;
};

// The path argument, resolved against `options.baseDir` when relative, checked against the scope.
std::string scoped_path(const Router& router, const nlohmann::json& a, std::string_view command) {
  std::string path = args::string(a, "path", command);
  const auto options = args::options(a, command);
  if (const auto* base = args::find(options, "baseDir"); base && !paths::is_absolute(path)) {
    if (!base->is_number_integer()) args::fail(command, "options.baseDir", "an integer");
    auto dir = paths::base_directory(base->get<int>(), router.config().identifier);
    if (!dir) throw ArgError("unknown base directory: " + std::to_string(base->get<int>()));
    path = paths::join(*dir, path);
  }
  auto checked = check_fs_path(resolve_fs_scope(router.config().identifier), path);
  if (!checked) throw ArgError(checked.error());
  return *checked;
}

[[noreturn]] void fail_io(std::string_view what, const std::string& path,
                          const std::error_code& ec) {
  throw ArgError("failed to " + std::string(what) + " " + path + ": " + ec.message());
}

[[noreturn]] void too_large(const std::string& path) {
  throw ArgError("failed to read file " + path + ": it is larger than " +
                 std::to_string(kMaxFileRead) + " bytes, the most that is read at once");
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail_io("open file", path, std::error_code(errno, std::generic_category()));
  std::string data;
  // The size is a hint only: the file may change while it is read, and some have none.
  std::error_code ec;
  if (const auto size = stdfs::file_size(path, ec); !ec) {
    if (size > kMaxFileRead) too_large(path);
    data.reserve(size);
  }
  std::vector<char> chunk(256 * 1024);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    data.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (data.size() > kMaxFileRead) too_large(path);
  }
  if (in.bad()) fail_io("read file", path, std::error_code(EIO, std::generic_category()));
  return data;
}

}  // namespace

void register_fs_plugin(Router& router) {
  using W = Router::Where;

  router.add(
      "plugin:fs|exists",
      [&router](Router::Call& c) {
        const auto path = scoped_path(router, c.args, c.command);
        std::error_code ec;
        const bool found = stdfs::exists(path, ec);
        c.respond(nlohmann::json(found));
      },
      W::worker);

  router.add(
      "plugin:fs|mkdir",
      [&router](Router::Call& c) {
        const auto path = scoped_path(router, c.args, c.command);
        const auto options = args::options(c.args, c.command);
        const bool recursive = args::opt_bool(options, "recursive", c.command, false);
        std::error_code ec;
        if (recursive) {
          stdfs::create_directories(path, ec);
          // An existing folder is fine; an existing file in its place is not.
          if (!ec && !stdfs::is_directory(path, ec))
            ec = std::make_error_code(std::errc::not_a_directory);
        } else if (!stdfs::create_directory(path, ec) && !ec) {
          ec = std::make_error_code(std::errc::file_exists);
        }
        if (ec) fail_io("create directory", path, ec);
        c.respond(nlohmann::json(nullptr));
      },
      W::worker);

  router.add(
      "plugin:fs|read_dir",
      [&router](Router::Call& c) {
        const auto path = scoped_path(router, c.args, c.command);
        std::error_code ec;
        auto entries = nlohmann::json::array();
        for (stdfs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
          std::error_code e2;
          entries.push_back({{"name", it->path().filename().string()},
                             {"isDirectory", it->is_directory(e2)},
                             {"isFile", it->is_regular_file(e2)},
                             {"isSymlink", it->is_symlink(e2)}});
        }
        if (ec) fail_io("read directory", path, ec);
        c.respond(std::move(entries));
      },
      W::worker);

  router.add(
      "plugin:fs|read_file",
      [&router](Router::Call& c) {
        c.respond(Reply::bytes(read_all(scoped_path(router, c.args, c.command))));
      },
      W::worker);

  router.add(
      "plugin:fs|read_text_file",
      [&router](Router::Call& c) {
        c.respond(nlohmann::json(read_all(scoped_path(router, c.args, c.command))));
      },
      W::worker);

  router.add(
      "plugin:fs|read_text_file_lines",
      [&router](Router::Call& c) {
        const auto path = scoped_path(router, c.args, c.command);
        auto reader = std::make_shared<LineReader>();
        reader->in.open(path, std::ios::binary);
        if (!reader->in)
          fail_io("open file", path, std::error_code(errno, std::generic_category()));
        c.respond(nlohmann::json(router.add_resource(reader)));
      },
      W::worker);

  // The next line without its "\n", or null at the end of the file (the reader is then dropped).
  router.add(
      "plugin:fs|read_text_file_lines_next",
      [&router](Router::Call& c) {
        const auto rid = args::integer(c.args, "rid", c.command);
        auto reader = router.resource_as<LineReader>(rid);
        if (!reader) throw ArgError("unknown resource id: " + std::to_string(rid));
        std::lock_guard lock(reader->mutex);
        std::string line;
        if (std::getline(reader->in, line)) {
          c.respond(nlohmann::json(line));
        } else {
          router.close_resource(rid);
          c.respond(nlohmann::json(nullptr));
        }
      },
      W::worker);
}

}  // namespace velmora::host
