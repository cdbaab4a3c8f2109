#include "test_keys.hpp"

#include <elf.h>
#include <link.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <stdexcept>
#include <vector>

#include "updater/record.hpp"
#include "updater/release.hpp"

namespace velmora::updater::testing {

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string release_comment(std::string_view version) {
  return updater::release_comment(version, this_target(), this_arch());
}

std::string own_interpreter() {
  std::string name;
  // The first object the loader lists is the program itself.
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type == PT_INTERP)
            *static_cast<std::string*>(out) =
                reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        }
        return 1;
      },
      &name);
  if (name.empty()) throw std::runtime_error("the test program names no interpreter");
  return name;
}

std::string elf_program(std::size_t size, char fill) {
  // The running test program's own header (of this build's class, byte order and machine),
  // made a position-independent executable whose one segment is the whole file.
  std::string out(std::max(size, kElfHeadBytes), fill);
  Elf64_Ehdr header;
  FILE* self = std::fopen("/proc/self/exe", "rb");
  if (!self || std::fread(&header, 1, sizeof header, self) != sizeof header)
    throw std::runtime_error("cannot read the test program's ELF header");
  std::fclose(self);
  const std::string interpreter = own_interpreter();
  constexpr std::size_t kPhoff = sizeof(Elf64_Ehdr), kPhnum = 3;
  constexpr std::size_t kInterpAt = kPhoff + kPhnum * sizeof(Elf64_Phdr);
  const std::size_t dynamic_at = (kInterpAt + interpreter.size() + 1 + 7) / 8 * 8;
  const Elf64_Dyn dynamic[] = {{.d_tag = DT_FLAGS_1, .d_un = {.d_val = DF_1_PIE}},
                               {.d_tag = DT_NULL, .d_un = {.d_val = 0}}};
  if (dynamic_at + sizeof dynamic > kElfHeadBytes)
    throw std::runtime_error("the test program's interpreter name is too long for elf_program");
  header.e_type = ET_DYN;
  header.e_phoff = kPhoff;
  header.e_phentsize = sizeof(Elf64_Phdr);
  header.e_phnum = kPhnum;
  header.e_shoff = 0;
  header.e_shnum = 0;
  header.e_shstrndx = 0;
  const auto segment = [](std::uint32_t type, std::uint32_t flags, std::uint64_t at,
                          std::uint64_t bytes, std::uint64_t align) {
    return Elf64_Phdr{.p_type = type,
                      .p_flags = flags,
                      .p_offset = at,
                      .p_vaddr = at,
                      .p_paddr = at,
                      .p_filesz = bytes,
                      .p_memsz = bytes,
                      .p_align = align};
  };
  const Elf64_Phdr table[kPhnum] = {
      segment(PT_INTERP, PF_R, kInterpAt, interpreter.size() + 1, 1),
      segment(PT_LOAD, PF_R | PF_X, 0, out.size(), 0x1000),
      segment(PT_DYNAMIC, PF_R, dynamic_at, sizeof dynamic, 8),
  };
  std::memcpy(out.data(), &header, sizeof header);
  std::memcpy(out.data() + kPhoff, table, sizeof table);
  std::memcpy(out.data() + kInterpAt, interpreter.c_str(), interpreter.size() + 1);
  std::memcpy(out.data() + dynamic_at, dynamic, sizeof dynamic);
  return out;
}

std::string elf_program_with_interpreter(std::string_view entry, std::size_t size) {
  std::string out = elf_program(std::max(size, kElfHeadBytes + entry.size()));
  out.replace(kElfHeadBytes, entry.size(), entry);
  Elf64_Phdr ph;  // the first program header is the interpreter's
  std::memcpy(&ph, out.data() + sizeof(Elf64_Ehdr), sizeof ph);
  ph.p_offset = ph.p_vaddr = ph.p_paddr = kElfHeadBytes;
  ph.p_filesz = ph.p_memsz = entry.size();
  std::memcpy(out.data() + sizeof(Elf64_Ehdr), &ph, sizeof ph);
  return out;
}

TestKey::TestKey() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  crypto_sign_keypair(public_.data(), secret_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

TestKey TestKey::with_key_id(const std::array<std::uint8_t, 8>& id) const {
  TestKey copy = *this;
  copy.key_id_ = id;
  return copy;
}

std::string TestKey::public_key() const {
  std::vector<std::uint8_t> raw = {'E', 'd'};
  raw.insert(raw.end(), key_id_.begin(), key_id_.end());
  raw.insert(raw.end(), public_.begin(), public_.end());
  return base64(raw);
}

std::string TestKey::sign(std::span<const std::uint8_t> file, const SignOptions& options) const {
  std::array<std::uint8_t, 64> sig{};
  if (options.prehashed) {
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash(hash.data(), hash.size(), file.data(), file.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), secret_.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, file.data(), file.size(), secret_.data());
  }
  std::vector<std::uint8_t> line = {'E', static_cast<std::uint8_t>(options.prehashed ? 'D' : 'd')};
  line.insert(line.end(), key_id_.begin(), key_id_.end());
  line.insert(line.end(), sig.begin(), sig.end());

  std::vector<std::uint8_t> global(sig.begin(), sig.end());
  global.insert(global.end(), options.trusted_comment.begin(), options.trusted_comment.end());
  std::array<std::uint8_t, 64> global_sig{};
  crypto_sign_detached(global_sig.data(), nullptr, global.data(), global.size(), secret_.data());

  return "untrusted comment: signature from a test key\n" + base64(line) +
         "\ntrusted comment: " + options.trusted_comment + "\n" + base64(global_sig) + "\n";
}

std::string TestKey::sign(std::string_view file, const SignOptions& options) const {
  return sign(std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()), options);
}

}  // namespace velmora::updater::testing
