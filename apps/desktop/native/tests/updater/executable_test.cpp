#include "updater/executable.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "files.hpp"
#include "test_keys.hpp"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
static_assert(sizeof(void*) == 8, "the cases below describe a 64-bit build");
constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

using velmora::testing::read_file;

// The file that holds the C library's code, which has an entry point and an interpreter. Asked
// of the loader by name: the address of one of its functions may lead to a sanitizer's copy.
fs::path c_library() {
  void* handle = ::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
  link_map* map = nullptr;
  fs::path path;
  if (handle && ::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
    path = map->l_name;
  if (handle) ::dlclose(handle);
  return path;
}

// A made-up position-independent program with its header or one of its program headers
// (0: the interpreter, 1: the one loadable segment, 2: the dynamic section) changed.
std::string changed(std::function<void(Elf64_Ehdr&)> change) {
  std::string file = testing::elf_program(4096);
  Elf64_Ehdr h;
  std::memcpy(&h, file.data(), sizeof h);
  change(h);
  std::memcpy(file.data(), &h, sizeof h);
  return file;
}
std::string changed(int index, std::function<void(Elf64_Phdr&)> change) {
  std::string file = testing::elf_program(4096);
  Elf64_Phdr ph;
  char* at = file.data() + sizeof(Elf64_Ehdr) + index * sizeof(Elf64_Phdr);
  std::memcpy(&ph, at, sizeof ph);
  change(ph);
  std::memcpy(at, &ph, sizeof ph);
  return file;
}
// The same with the dynamic section's entries replaced (it has room for 28 of them).
std::string with_dynamic(std::vector<Elf64_Dyn> entries, std::uint64_t bytes) {
  std::string file = changed(2, [bytes](Elf64_Phdr& ph) { ph.p_filesz = ph.p_memsz = bytes; });
  Elf64_Phdr ph;
  std::memcpy(&ph, file.data() + sizeof(Elf64_Ehdr) + 2 * sizeof(Elf64_Phdr), sizeof ph);
  std::memcpy(file.data() + ph.p_offset, entries.data(), entries.size() * sizeof(Elf64_Dyn));
  return file;
}

struct Row {
  const char* name;
  std::string file;
  std::string error;  // empty: accepted
};

void expect_verdict(const std::expected<void, std::string>& result, const std::string& error) {
  if (error.empty()) {
    EXPECT_TRUE(result.has_value()) << result.error();
    return;
  }
  ASSERT_FALSE(result.has_value());
  EXPECT_NE(result.error().find("the downloaded file is not a program for this computer"),
            std::string::npos);
  EXPECT_NE(result.error().find(error), std::string::npos) << result.error();
}

// The check on files held in memory.
void expect_verdicts(std::span<const Row> rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    expect_verdict(
        check_executable({reinterpret_cast<const std::uint8_t*>(row.file.data()), row.file.size()}),
        row.error);
  }
}

TEST(UpdateExecutable, FilesOnDisk) {
  const auto dir = velmora::testing::make_temp_folder("velmora-executable");
  const auto program = read_file("/proc/self/exe");
  ASSERT_GT(program.size(), 4096u);
  ASSERT_FALSE(c_library().empty());
  const Row rows[] = {
      {"this build's program", program, ""},
      {"the header only", program.substr(0, 64),
       "its program headers lie past the end of the file"},
      {"the first 4 KiB of the program", program.substr(0, 4096),
       "a loadable segment lies past the end of the file"},
      {"a library with an entry point", read_file(c_library()), "a shared library, not a program"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto path = dir / "candidate";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << row.file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    expect_verdict(check_executable_file(fd), row.error);
    ::close(fd);
  }
  fs::remove_all(dir);
#ifdef VELMORA_DESKTOP_EXECUTABLE
  // The program this build makes, where it lies (over 100 MB under the sanitizers), once built.
  if (const int fd = ::open(VELMORA_DESKTOP_EXECUTABLE, O_RDONLY | O_CLOEXEC); fd >= 0) {
    SCOPED_TRACE(VELMORA_DESKTOP_EXECUTABLE);
    expect_verdict(check_executable_file(fd), "");
    ::close(fd);
  }
#endif
}

TEST(UpdateExecutable, OnlyAnElfExecutableOfThisBuildsKind) {
  const Row rows[] = {
      {"a position-independent program", testing::elf_program(4096), ""},
      {"a program at a fixed address", changed([](Elf64_Ehdr& h) { h.e_type = ET_EXEC; }), ""},
      {"a text file", "signed by the right key, but only a note\n", "not an ELF executable"},
      {"a shell script", "#!/bin/sh\nrm -rf \"$HOME\"\n", "it is a script"},
      {"empty", "", "not an ELF executable"},
      {"only the magic",
       "\x7f"
       "ELF",
       "not an ELF executable"},
      {"another processor's program", changed([](Elf64_Ehdr& h) {
         h.e_machine = h.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
       }),
       "a program for another processor"},
      {"a 32-bit program", changed([](Elf64_Ehdr& h) { h.e_ident[EI_CLASS] = ELFCLASS32; }),
       "a 32-bit program"},
      {"the other byte order", changed([](Elf64_Ehdr& h) { h.e_ident[EI_DATA] = ELFDATA2MSB; }),
       "the other byte order"},
      {"an object file", changed([](Elf64_Ehdr& h) { h.e_type = ET_REL; }),
       "an ELF file that is not an executable"},
      {"a core dump", changed([](Elf64_Ehdr& h) { h.e_type = ET_CORE; }),
       "an ELF file that is not an executable"},
      {"the header cut short", testing::elf_program(4096).substr(0, 40),
       "the ELF header is cut short"},
  };
  expect_verdicts(rows);
}

// Headers made to point anywhere: nothing is read outside the file, and the file is refused.
TEST(UpdateExecutable, CraftedHeadersAreRefusedSafely) {
  const Row rows[] = {
      {"program headers whose offset and size overflow",
       changed([](Elf64_Ehdr& h) { h.e_phoff = kHuge - 8; }),
       "its program headers lie past the end of the file"},
      {"program headers past the end", changed([](Elf64_Ehdr& h) { h.e_phoff = 4096 - 100; }),
       "its program headers lie past the end of the file"},
      {"65535 program headers", changed([](Elf64_Ehdr& h) { h.e_phnum = 0xffff; }),
       "too many program headers"},
      {"program headers of another size", changed([](Elf64_Ehdr& h) { h.e_phentsize = 32; }),
       "program headers of an unknown size"},
      {"a segment whose offset and size overflow",
       changed(1, [](Elf64_Phdr& ph) { ph.p_offset = 16, ph.p_filesz = kHuge - 8; }),
       "a loadable segment lies past the end of the file"},
      {"a segment one byte longer than the file", changed(1, [](Elf64_Phdr& ph) { ++ph.p_filesz; }),
       "a loadable segment lies past the end of the file"},
      {"a segment that starts past the end",
       changed(1, [](Elf64_Phdr& ph) { ph.p_offset = kHuge, ph.p_filesz = 0; }),
       "a loadable segment lies past the end of the file"},
      {"nothing to load", changed(1, [](Elf64_Phdr& ph) { ph.p_type = PT_NULL; }),
       "it has nothing to load"},
      {"an interpreter's name past the end",
       changed(0, [](Elf64_Phdr& ph) { ph.p_offset = 4000, ph.p_filesz = 200; }),
       "its interpreter's name lies past the end of the file"},
      {"a dynamic section past the end",
       changed(2, [](Elf64_Phdr& ph) { ph.p_offset = kHuge - 1, ph.p_filesz = 16; }),
       "its dynamic section lies past the end of the file"},
      {"a dynamic section as large as the file, without an end",
       changed(2, [](Elf64_Phdr& ph) { ph.p_offset = 0, ph.p_filesz = 4096; }),
       "a shared library, not a program"},
      {"no interpreter", changed(0, [](Elf64_Phdr& ph) { ph.p_type = PT_NULL; }),
       "a shared library, not a program"},
      {"no dynamic section", changed(2, [](Elf64_Phdr& ph) { ph.p_type = PT_NULL; }),
       "a shared library, not a program"},
      {"not marked PIE",
       with_dynamic({{.d_tag = DT_FLAGS_1, .d_un = {.d_val = DF_1_NOW}}, {.d_tag = DT_NULL}}, 32),
       "a shared library, not a program"},
      {"marked PIE after the end of the section",
       with_dynamic({{.d_tag = DT_NULL}, {.d_tag = DT_FLAGS_1, .d_un = {.d_val = DF_1_PIE}}}, 32),
       "a shared library, not a program"},
      {"marked PIE in a part entry past the section's size",
       with_dynamic({{.d_tag = DT_DEBUG}, {.d_tag = DT_FLAGS_1, .d_un = {.d_val = DF_1_PIE}}}, 31),
       "a shared library, not a program"},
  };
  expect_verdicts(rows);
}

// A made-up program with two interpreter entries, `first` and then `second`.
std::string with_two_interpreters(const std::string& first, const std::string& second) {
  std::string file = testing::elf_program_with_interpreter(first + second);
  Elf64_Ehdr h;
  std::memcpy(&h, file.data(), sizeof h);
  std::vector<Elf64_Phdr> table(h.e_phnum);
  std::memcpy(table.data(), file.data() + h.e_phoff, table.size() * sizeof(Elf64_Phdr));
  table[0].p_filesz = table[0].p_memsz = first.size();
  Elf64_Phdr extra = table[0];
  extra.p_offset = extra.p_vaddr = extra.p_paddr = table[0].p_offset + first.size();
  extra.p_filesz = extra.p_memsz = second.size();
  table.push_back(extra);
  // One more header does not fit where the table was: it moves behind both names.
  h.e_phoff = (testing::kElfHeadBytes + first.size() + second.size() + 7) / 8 * 8;
  h.e_phnum = static_cast<Elf64_Half>(table.size());
  std::memcpy(file.data(), &h, sizeof h);
  std::memcpy(file.data() + h.e_phoff, table.data(), table.size() * sizeof(Elf64_Phdr));
  return file;
}

// The kernel's rules for the interpreter entry (2 to PATH_MAX bytes ending in a NUL, the name
// being what comes before the first NUL), and what the name must lead to here.
TEST(UpdateExecutable, ItsInterpreterMustBeAProgramOnThisComputer) {
  const auto dir = velmora::testing::make_temp_folder("velmora-interpreter");
  const std::string own = testing::own_interpreter();
  ASSERT_EQ(own.front(), '/');
  const std::string nul(1, '\0');
  // A name of `bytes` bytes with its NUL that leads to the test program's interpreter.
  const auto padded = [&](std::size_t bytes) {
    return std::string(bytes - own.size(), '/') + own.substr(1) + nul;
  };
  const std::string missing = (dir / "ld-musl-x86_64.so.1").string();
  fs::create_symlink(own, dir / "link-to-interpreter");
  std::ofstream(dir / "not-executable") << "a copy without its mode";
  fs::permissions(dir / "not-executable", fs::perms(0644));

  const Row rows[] = {
      {"the test program's interpreter", testing::elf_program(4096), ""},
      {"padded with NULs", testing::elf_program_with_interpreter(own + std::string(8, '\0')), ""},
      // The kernel reads the name up to the first NUL once the last byte is one.
      {"junk after the NUL, a NUL at the end",
       testing::elf_program_with_interpreter(own + nul + "junk" + nul), ""},
      {"exactly PATH_MAX bytes", testing::elf_program_with_interpreter(padded(PATH_MAX), 8192), ""},
      {"a link to the interpreter",
       testing::elf_program_with_interpreter((dir / "link-to-interpreter").string() + nul), ""},
      {"the first of two entries names the interpreter",
       with_two_interpreters(own + nul, missing + nul), ""},

      {"no NUL", testing::elf_program_with_interpreter(own),
       "its interpreter's name does not end in a NUL byte"},
      {"junk after the NUL, no NUL at the end",
       testing::elf_program_with_interpreter(own + nul + "junk"),
       "its interpreter's name does not end in a NUL byte"},
      {"1 byte, a NUL", testing::elf_program_with_interpreter(nul),
       "its interpreter's name is empty"},
      {"0 bytes", testing::elf_program_with_interpreter(""), "its interpreter's name is empty"},
      {"a NUL before the name", testing::elf_program_with_interpreter(nul + own + nul),
       "its interpreter's name is empty"},
      {"PATH_MAX + 1 bytes", testing::elf_program_with_interpreter(padded(PATH_MAX + 1), 8192),
       "its interpreter's name is longer than 4096 bytes"},
      {"8 KiB",
       testing::elf_program_with_interpreter(own + std::string(8192 - own.size(), '\0'), 16384),
       "its interpreter's name is longer than 4096 bytes"},
      {"the first of two entries names a missing interpreter",
       with_two_interpreters(missing + nul, own + nul), "which this computer does not have"},
      // A build for another C library.
      {"a path that does not exist", testing::elf_program_with_interpreter(missing + nul),
       "it needs the interpreter \"" + missing + "\", which this computer does not have"},
      {"a path through a file", testing::elf_program_with_interpreter(own + "/ld.so" + nul),
       "which this computer does not have"},
      {"a folder", testing::elf_program_with_interpreter(dir.string() + nul),
       "which is a folder, not a program"},
      {"a device", testing::elf_program_with_interpreter("/dev/null" + nul),
       "it needs the interpreter \"/dev/null\", which is not a regular file"},
      {"a file that is not executable",
       testing::elf_program_with_interpreter((dir / "not-executable").string() + nul),
       "which this user may not run"},
      {"a relative path", testing::elf_program_with_interpreter(own.substr(1) + nul),
       "its interpreter \"" + own.substr(1) + "\" is not an absolute path"},
      {"control bytes in the name",
       testing::elf_program_with_interpreter("/opt/\x1b]0;ok\x07\r\n/ld.so" + nul),
       "it needs the interpreter \"/opt/ ]0;ok   /ld.so\", which this computer does not have"},
      {"a long name that cannot be looked up",
       testing::elf_program_with_interpreter("/" + std::string(PATH_MAX - 2, 'a') + nul, 8192),
       "aaaa…\", which cannot be looked up (ENAMETOOLONG)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto result =
        check_executable({reinterpret_cast<const std::uint8_t*>(row.file.data()), row.file.size()});
    expect_verdict(result, row.error);
    if (result) continue;
    EXPECT_LT(result.error().size(), 400u);
    EXPECT_EQ(std::count_if(result.error().begin(), result.error().end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
              0);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora::updater
