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
#include "host/ipc/message.hpp"
#include "host/ipc/paths.hpp"
#include "host/ipc/router.hpp"

namespace velmora::host {

namespace {

namespace stdfs = std::filesystem;

struct LineReader final : Resource {
  std::mutex mutex;
  std::string path;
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
                 std::to_string(kMaxFileBytes) + " bytes, the most that is read at once");
}

// Text travels JSON-escaped: a control character takes six characters, a byte that is no
// UTF-8 three, so the limit counts the text as sent, not the bytes it came from.
[[noreturn]] void text_too_large(const std::string& path) {
  throw ArgError("failed to read file " + path + ": as text it is larger than " +
                 std::to_string(kMaxFileRead) + " bytes, the most that is sent at once");
}

// The whole file, refused through `refuse` once it holds more than `limit` bytes. `held` is
// how much memory the contents took, for the caller to see after a refusal.
std::string read_all(const std::string& path, std::size_t limit, void (*refuse)(const std::string&),
                     std::size_t& held) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail_io("open file", path, std::error_code(errno, std::generic_category()));
  std::string data;
  // The size is a hint only: the file may change while it is read, and some have none.
  std::error_code ec;
  if (const auto size = stdfs::file_size(path, ec); !ec) {
    if (size > limit) refuse(path);
    data.reserve(size);
    held = data.capacity();
  }
  std::vector<char> chunk(256 * 1024);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    data.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    held = data.capacity();
    if (data.size() > limit) refuse(path);
  }
  if (in.bad()) fail_io("read file", path, std::error_code(EIO, std::generic_category()));
  return data;
}

// `text` as the JSON value of a text answer, refused when its JSON text exceeds the limit.
nlohmann::json text_answer(std::string text, const std::string& path) {
  nlohmann::json value(std::move(text));
  if (json_text_size(value) > kMaxFileRead) text_too_large(path);
  return value;
}

// The next line into `line`, without its "\n"; false at the end of the file. A line is
// refused once it holds more than the limit, so no line is ever read whole first.
bool read_line(std::istream& in, std::string& line, const std::string& path, std::size_t& held) {
  line.clear();
  bool any = false;
  char chunk[64 * 1024];
  for (;;) {
    in.get(chunk, sizeof chunk, '\n');  // stops before the '\n' or when the chunk is full
    const auto got = static_cast<std::size_t>(in.gcount());
    line.append(chunk, got);
    held = line.capacity();
    any = any || got > 0;
    if (line.size() > kMaxFileRead) text_too_large(path);
    if (in.bad()) fail_io("read file", path, std::error_code(EIO, std::generic_category()));
    if (in.eof()) return any;
    in.clear();  // get sets failbit when the '\n' comes first
    if (in.peek() == '\n') {
      in.ignore();
      return true;
    }
  }
}

// Runs `read`, which notes how much memory it held. A read refused after it held a lot asks
// for the heap to be trimmed once its buffers are gone; an answered one leaves that to the
// answer, whose text outlives it.
template <class Read>
void trimming_after_refusal(const Router& router, Read&& read) {
  std::size_t held = 0;
  try {
    read(held);
  } catch (...) {
    router.trim_heap_after(held);
    throw;
  }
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
        const auto path = scoped_path(router, c.args, c.command);
        trimming_after_refusal(router, [&](std::size_t& held) {
          c.respond(Reply::bytes(read_all(path, kMaxFileBytes, too_large, held)));
        });
      },
      W::worker);

  router.add(
      "plugin:fs|read_text_file",
      [&router](Router::Call& c) {
        const auto path = scoped_path(router, c.args, c.command);
        // Escaping never shortens: a file longer than the limit is refused unread.
        trimming_after_refusal(router, [&](std::size_t& held) {
          c.respond(text_answer(read_all(path, kMaxFileRead, text_too_large, held), path));
        });
      },
      W::worker);

  router.add(
      "plugin:fs|read_text_file_lines",
      [&router](Router::Call& c) {
        const auto path = scoped_path(router, c.args, c.command);
        auto reader = std::make_shared<LineReader>();
        reader->path = path;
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
        nlohmann::json value;  // null: the end of the file
        try {
          trimming_after_refusal(router, [&](std::size_t& held) {
            std::string line;
            if (read_line(reader->in, line, reader->path, held)) {
              value = text_answer(std::move(line), reader->path);
            } else {
              router.close_resource(rid);
            }
          });
        } catch (...) {
          // What is left of a refused line must not come back as the next one.
          router.close_resource(rid);
          throw;
        }
        c.respond(std::move(value));
      },
      W::worker);
}

}  // namespace velmora::host
