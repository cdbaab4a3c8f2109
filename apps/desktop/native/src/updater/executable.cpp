#include "updater/executable.hpp"

#include <elf.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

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
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData = std::endian::native == std::endian::little ? ELFDATA2LSB
                                                                           : ELFDATA2MSB;
using Ehdr = std::conditional_t<sizeof(void*) == 8, Elf64_Ehdr, Elf32_Ehdr>;

std::unexpected<std::string> refused(std::string_view why) {
  return std::unexpected("the downloaded file is not a program for this computer (" +
                         std::string(why) + ")");
}

}  // namespace

std::expected<void, std::string> check_executable(std::span<const std::uint8_t> head) {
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
  // A position-independent program is of the shared-object type. So are libraries, most of
  // which have no entry point; this is a guard against a wrong file, the signature is the proof.
  if ((header.e_type != ET_EXEC && header.e_type != ET_DYN) || header.e_entry == 0 ||
      header.e_phnum == 0)
    return refused("an ELF file that is not an executable");
  return {};
}

std::expected<void, std::string> check_executable_file(int fd) {
  std::uint8_t head[sizeof(Ehdr)];
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = ::pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return std::unexpected("the downloaded update cannot be read: " +
                             std::string(std::strerror(errno)));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return check_executable({head, got});
}

}  // namespace velmora::updater
