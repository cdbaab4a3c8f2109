#include "updater/executable.hpp"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace velmora::updater {
namespace {

std::string own_program_head() {
  std::ifstream in("/proc/self/exe", std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

// This program's header with one field changed.
template <typename F>
std::string changed(F change) {
  std::string head = own_program_head();
  Elf64_Ehdr h;
  std::memcpy(&h, head.data(), sizeof h);
  change(h);
  std::memcpy(head.data(), &h, sizeof h);
  return head;
}

TEST(UpdateExecutable, OnlyAnElfExecutableOfThisBuildsKind) {
  static_assert(sizeof(void*) == 8, "the cases below describe a 64-bit build");
  struct Case {
    const char* name;
    std::string file;
    const char* error;  // empty: accepted
  };
  const Case cases[] = {
      {"this build's program", own_program_head(), ""},
      {"a text file", "signed by the right key, but only a note\n", "not an ELF executable"},
      {"a shell script", "#!/bin/sh\nrm -rf \"$HOME\"\n", "it is a script"},
      {"empty", "", "not an ELF executable"},
      {"only the magic", "\x7f" "ELF", "not an ELF executable"},
      {"another processor's program",
       changed([](Elf64_Ehdr& h) { h.e_machine = h.e_machine == EM_AARCH64 ? EM_X86_64 : EM_AARCH64; }),
       "a program for another processor"},
      {"a 32-bit program", changed([](Elf64_Ehdr& h) { h.e_ident[EI_CLASS] = ELFCLASS32; }),
       "a 32-bit program"},
      {"the other byte order", changed([](Elf64_Ehdr& h) { h.e_ident[EI_DATA] = ELFDATA2MSB; }),
       "the other byte order"},
      {"an object file", changed([](Elf64_Ehdr& h) { h.e_type = ET_REL; }),
       "an ELF file that is not an executable"},
      {"a core dump", changed([](Elf64_Ehdr& h) { h.e_type = ET_CORE; }),
       "an ELF file that is not an executable"},
      {"the header cut short", own_program_head().substr(0, 40), "the ELF header is cut short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = check_executable(
        {reinterpret_cast<const std::uint8_t*>(c.file.data()), c.file.size()});
    if (*c.error == '\0') {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_NE(result.error().find("the downloaded file is not a program for this computer"),
                std::string::npos);
      EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    }
  }
}

}  // namespace
}  // namespace velmora::updater
