#include "updater/executable.hpp"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <span>
#include <string>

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
  const char* error;  // empty: accepted
};

void expect_verdict(const std::expected<void, std::string>& result, const char* error) {
  if (*error == '\0') {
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

}  // namespace
}  // namespace velmora::updater
