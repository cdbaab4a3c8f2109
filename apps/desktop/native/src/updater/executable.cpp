#include "updater/executable.hpp"

#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "updater/server_text.hpp"

namespace velmora::updater {

namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr std::uint16_t kMachine = EM_ARM;
#elif defined(__i386__)
constexpr std::uint16_t kMachine = EM_386;
#elif defined(__riscv)
constexpr std::uint16_t kMachine = EM_RISCV;
#else
#error "the updater does not know this processor's ELF machine number"
#endif
constexpr bool k64 = sizeof(void*) == 8;
constexpr unsigned char kClass = k64 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData = std::endian::native == std::endian::little ? ELFDATA2LSB
                                                                           : ELFDATA2MSB;
using Ehdr = std::conditional_t<k64, Elf64_Ehdr, Elf32_Ehdr>;
using Phdr = std::conditional_t<k64, Elf64_Phdr, Elf32_Phdr>;
using Dyn = std::conditional_t<k64, Elf64_Dyn, Elf32_Dyn>;

// The kernel reads at most this much of program headers.
constexpr std::size_t kMaxProgramHeaderBytes = 64 * 1024;
// The dynamic section is read in pieces of this many entries.
constexpr std::size_t kDynamicPiece = 256;

std::unexpected<std::string> refused(std::string_view why) {
  return std::unexpected("the downloaded file is not a program for this computer (" +
                         std::string(why) + ")");
}

// Reads `out.size()` bytes at `offset`, which the caller knows to lie inside the file.
using ReadAt = std::function<std::expected<void, std::string>(std::uint64_t offset,
                                                              std::span<std::uint8_t> out)>;

// Whether [offset, offset + length) lies inside a file of `size` bytes, without overflow.
bool inside(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
  return offset <= size && length <= size - offset;
}

std::string_view past_the_end(std::uint32_t type) {
  if (type == PT_LOAD) return "a loadable segment lies past the end of the file";
  if (type == PT_INTERP) return "its interpreter's name lies past the end of the file";
  return "its dynamic section lies past the end of the file";
}

std::expected<Ehdr, std::string> check_header(std::span<const std::uint8_t> head) {
  if (head.size() >= 2 && head[0] == '#' && head[1] == '!') return refused("it is a script");
  if (head.size() < EI_NIDENT || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0)
    return refused("not an ELF executable");
  if (head[EI_CLASS] != kClass)
    return refused(head[EI_CLASS] == ELFCLASS32 ? "a 32-bit program" : "a 64-bit program");
  if (head[EI_DATA] != kData) return refused("the other byte order");
  if (head[EI_VERSION] != EV_CURRENT) return refused("an unknown ELF version");
  if (head.size() < sizeof(Ehdr)) return refused("the ELF header is cut short");
  Ehdr header;
  std::memcpy(&header, head.data(), sizeof header);
  if (header.e_machine != kMachine) return refused("a program for another processor");
  if ((header.e_type != ET_EXEC && header.e_type != ET_DYN) || header.e_entry == 0 ||
      header.e_phnum == 0)
    return refused("an ELF file that is not an executable");
  return header;
}

// Whether the dynamic section carries DF_1_PIE: what tells a position-independent program
// from a library, which is of the same type and may have an entry point too.
std::expected<bool, std::string> marked_pie(const Phdr& dynamic, const ReadAt& read) {
  const std::uint64_t entries = dynamic.p_filesz / sizeof(Dyn);
  std::vector<Dyn> piece(kDynamicPiece);
  for (std::uint64_t done = 0; done < entries;) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kDynamicPiece, entries - done));
    auto got = read(dynamic.p_offset + done * sizeof(Dyn),
                    {reinterpret_cast<std::uint8_t*>(piece.data()), n * sizeof(Dyn)});
    if (!got) return std::unexpected(got.error());
    for (std::size_t i = 0; i < n; ++i) {
      if (piece[i].d_tag == DT_NULL) return false;
      if (piece[i].d_tag == DT_FLAGS_1 && (piece[i].d_un.d_val & DF_1_PIE) != 0) return true;
    }
    done += n;
  }
  return false;
}

// The interpreter entry as the kernel reads it: 2 to PATH_MAX bytes, the last one a NUL, naming
// the interpreter up to the first NUL (linkers may pad with more). A program whose interpreter
// cannot be started does not start either ("Exec format error", "No such file or directory").
std::expected<void, std::string> check_interpreter(const Phdr& entry, const ReadAt& read) {
  if (entry.p_filesz > PATH_MAX)
    return refused("its interpreter's name is longer than " + std::to_string(PATH_MAX) + " bytes");
  std::string name(static_cast<std::size_t>(entry.p_filesz), '\0');
  if (auto got = read(entry.p_offset, {reinterpret_cast<std::uint8_t*>(name.data()), name.size()});
      !got) {
    return std::unexpected(got.error());
  }
  if (!name.empty() && name.back() != '\0')
    return refused("its interpreter's name does not end in a NUL byte");
  name.resize(std::min(name.find('\0'), name.size()));
  if (name.empty()) return refused("its interpreter's name is empty");

  // The name came with the download and reaches the log.
  const std::string shown = "\"" + server_text(name) + "\"";
  // A relative name is looked up from wherever the program is started.
  if (name.front() != '/') return refused("its interpreter " + shown + " is not an absolute path");
  const auto needs = [&](std::string_view what) {
    return refused("it needs the interpreter " + shown + ", " + std::string(what));
  };
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return needs("which this computer does not have");
    const char* code = ::strerrorname_np(err);
    return needs("which cannot be looked up (" + std::string(code ? code : "error") + ")");
  }
  if (S_ISDIR(st.st_mode)) return needs("which is a folder, not a program");
  if (!S_ISREG(st.st_mode)) return needs("which is not a regular file");
  // Asked of the kernel for this user, as exec will be: mode bits alone would pass a file that
  // only its owner may run, or one on a file system mounted noexec. (access answers for the real
  // user, who is the effective one in this program, which is not set-user-ID.)
  if (::access(name.c_str(), X_OK) != 0) return needs("which this user may not run");
  return {};
}

std::expected<void, std::string> check_image(std::uint64_t size, const ReadAt& read) {
  std::uint8_t head[sizeof(Ehdr)];
  const auto head_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof head));
  if (auto got = read(0, {head, head_size}); !got) return std::unexpected(got.error());
  auto header = check_header({head, head_size});
  if (!header) return std::unexpected(header.error());

  if (header->e_phentsize != sizeof(Phdr)) return refused("program headers of an unknown size");
  const std::uint64_t table_bytes = std::uint64_t{header->e_phnum} * sizeof(Phdr);
  if (table_bytes > kMaxProgramHeaderBytes) return refused("too many program headers");
  if (!inside(header->e_phoff, table_bytes, size))
    return refused("its program headers lie past the end of the file");
  std::vector<Phdr> table(header->e_phnum);
  if (auto got = read(header->e_phoff, {reinterpret_cast<std::uint8_t*>(table.data()),
                                        static_cast<std::size_t>(table_bytes)});
      !got) {
    return std::unexpected(got.error());
  }

  bool loads = false;
  const Phdr* interpreter = nullptr;
  const Phdr* dynamic = nullptr;
  for (const Phdr& ph : table) {
    if (ph.p_type != PT_LOAD && ph.p_type != PT_INTERP && ph.p_type != PT_DYNAMIC) continue;
    // A cut file (an interrupted copy, a truncated download) ends inside one of these.
    if (!inside(ph.p_offset, ph.p_filesz, size)) return refused(past_the_end(ph.p_type));
    if (ph.p_type == PT_LOAD) loads = true;
    // The kernel starts the interpreter of the first entry and ignores any other.
    if (ph.p_type == PT_INTERP && !interpreter) interpreter = &ph;
    if (ph.p_type == PT_DYNAMIC) dynamic = &ph;
  }
  if (!loads) return refused("it has nothing to load");
  if (header->e_type == ET_DYN) {
    if (!interpreter || !dynamic) return refused("a shared library, not a program");
    auto pie = marked_pie(*dynamic, read);
    if (!pie) return std::unexpected(pie.error());
    if (!*pie) return refused("a shared library, not a program");
  }
  if (interpreter) return check_interpreter(*interpreter, read);
  return {};
}

}  // namespace

std::expected<void, std::string> check_executable(std::span<const std::uint8_t> file) {
  return check_image(file.size(),
                     [file](std::uint64_t offset,
                            std::span<std::uint8_t> out) -> std::expected<void, std::string> {
                       std::memcpy(out.data(), file.data() + offset, out.size());
                       return {};
                     });
}

std::expected<void, std::string> check_executable_file(int fd) {
  const auto unreadable = [](int err) {
    return std::unexpected("the downloaded update cannot be read: " +
                           std::string(std::strerror(err)));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return unreadable(errno);
  return check_image(
      static_cast<std::uint64_t>(st.st_size),
      [&](std::uint64_t offset, std::span<std::uint8_t> out) -> std::expected<void, std::string> {
        std::size_t got = 0;
        while (got < out.size()) {
          const ssize_t n =
              ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) return unreadable(errno);
          if (n == 0) return unreadable(EIO);  // shorter than fstat said
          got += static_cast<std::size_t>(n);
        }
        return {};
      });
}

}  // namespace velmora::updater
