#include "updater/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "test_keys.hpp"

namespace velmora::updater {
namespace {

using testing::SignOptions;
using testing::TestKey;

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (auto nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

std::string join_lines(const std::vector<std::string>& lines, const char* eol = "\n") {
  std::string out;
  for (const auto& l : lines) out += l + eol;
  return out;
}

// Flips one bit of byte `index` of the Base64 signature line.
std::string flip_signature_byte(const std::string& signature, std::size_t index) {
  auto lines = split_lines(signature);
  std::vector<std::uint8_t> raw(74);
  std::size_t len = 0;
  sodium_base642bin(raw.data(), raw.size(), lines[1].data(), lines[1].size(), nullptr, &len,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  raw[index] ^= 0x01;
  lines[1] = testing::base64(raw);
  return join_lines(lines);
}

struct Inputs {
  std::string key;
  std::string signature;
  std::string file;
};

struct Case {
  const char* name;
  std::function<void(Inputs&, const TestKey&)> change;
  const char* error;  // a part of the expected error text; empty when the check passes
};

TEST(UpdateSignature, AcceptsOnlyAnUnalteredFileSignedByTheConfiguredKey) {
  const std::string file =
      "\x7f"
      "ELF the new program";
  const std::vector<Case> cases = {
      {"good, digest signed", [](Inputs&, const TestKey&) {}, ""},
      {"good, file itself signed",
       [&](Inputs& in, const TestKey& key) { in.signature = key.sign(file, {.prehashed = false}); },
       ""},
      {"good, CRLF line ends",
       [](Inputs& in, const TestKey&) {
         in.signature = join_lines(split_lines(in.signature), "\r\n");
       },
       ""},
      {"one byte of the file flipped", [](Inputs& in, const TestKey&) { in.file[5] ^= 0x20; },
       "the downloaded file does not match its signature"},
      {"one byte of the file flipped, file itself signed",
       [&](Inputs& in, const TestKey& key) {
         in.signature = key.sign(file, {.prehashed = false});
         in.file[5] ^= 0x20;
       },
       "the downloaded file does not match its signature"},
      {"one byte of the signature flipped",
       [](Inputs& in, const TestKey&) { in.signature = flip_signature_byte(in.signature, 40); },
       "the signature or its trusted comment has been altered"},
      {"signed by another key",
       [&](Inputs& in, const TestKey&) { in.signature = TestKey().sign(file); },
       "signed with a key other than this program's update-signing key"},
      {"another key presenting this key's id",
       [&](Inputs& in, const TestKey& key) {
         in.signature = TestKey().with_key_id(key.key_id()).sign(file);
       },
       "the signature or its trusted comment has been altered"},
      {"trusted comment altered",
       [](Inputs& in, const TestKey&) {
         auto at = in.signature.find("version=0.2.0");
         in.signature.replace(at, 13, "version=9.2.0");
       },
       "the signature or its trusted comment has been altered"},
      {"the build's placeholder key",
       [](Inputs& in, const TestKey&) {
         in.key = "VELMORA_UPDATE_SIGNING_KEY_PLACEHOLDER_SET_AT_BUILD_TIME_0";
       },
       "the update-signing public key of this program is not a valid public key"},
      {"a key of the wrong length",
       [](Inputs& in, const TestKey&) { in.key = in.key.substr(0, 44); }, "not a valid public key"},
      {"signature file of three lines",
       [](Inputs& in, const TestKey&) {
         auto lines = split_lines(in.signature);
         lines.pop_back();
         in.signature = join_lines(lines);
       },
       "not a valid minisign signature (it must have four lines)"},
      {"signature line not Base64",
       [](Inputs& in, const TestKey&) {
         auto lines = split_lines(in.signature);
         lines[1][3] = '!';
         in.signature = join_lines(lines);
       },
       "not a valid minisign signature"},
      {"no trusted comment",
       [](Inputs& in, const TestKey&) {
         auto lines = split_lines(in.signature);
         lines[2] = "comment: timestamp:1";
         in.signature = join_lines(lines);
       },
       "not a valid minisign signature (no trusted comment)"},
      {"unknown algorithm",
       [](Inputs& in, const TestKey&) { in.signature = flip_signature_byte(in.signature, 1); },
       "not a valid minisign signature (unknown signature algorithm)"},
      {"empty signature", [](Inputs& in, const TestKey&) { in.signature.clear(); },
       "not a valid minisign signature"},
      {"a trusted comment of 200 KB",
       [&](Inputs& in, const TestKey& key) {
         in.signature = key.sign(file, {.trusted_comment = std::string(200 * 1024, 'x')});
       },
       "not a valid minisign signature (its trusted comment line is longer than 8190 bytes)"},
      {"a NUL byte in the trusted comment",
       [&](Inputs& in, const TestKey& key) {
         in.signature = key.sign(
             file, {.trusted_comment = testing::release_comment("0.2.0") + std::string(" \0x", 3)});
       },
       "not a valid minisign signature (its trusted comment holds a NUL byte)"},
      {"a carriage return in the trusted comment",
       [&](Inputs& in, const TestKey& key) {
         in.signature =
             key.sign(file, {.trusted_comment = testing::release_comment("0.2.0") + " \rx"});
       },
       "not a valid minisign signature (its trusted comment holds a carriage return)"},
      {"a NUL byte in the untrusted comment",
       [](Inputs& in, const TestKey&) { in.signature.insert(in.signature.find('\n'), 1, '\0'); },
       "not a valid minisign signature (its untrusted comment holds a NUL byte)"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestKey key;
    Inputs in{key.public_key(), key.sign(file), file};
    c.change(in, key);
    auto result = verify(in.key, in.signature,
                         {reinterpret_cast<const std::uint8_t*>(in.file.data()), in.file.size()});
    if (*c.error == '\0') {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    }
  }
}

TEST(UpdateSignature, CheckFedInPiecesMatchesTheWholeFile) {
  const TestKey key;
  std::string file(300'000, '\0');
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 31);
  auto pub = parse_public_key(key.public_key());
  ASSERT_TRUE(pub);
  for (bool prehashed : {true, false}) {
    auto sig = parse_signature(key.sign(file, {.prehashed = prehashed}));
    ASSERT_TRUE(sig);
    SignatureCheck check(*pub, *sig);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    for (std::size_t at = 0; at < file.size(); at += 65'536)
      check.update({bytes + at, std::min<std::size_t>(65'536, file.size() - at)});
    EXPECT_TRUE(check.finish().has_value()) << "prehashed " << prehashed;
  }
}

TEST(UpdateSignature, TheWholeFileFormOnlyUpToItsLimit) {
  const TestKey key;
  auto pub = parse_public_key(key.public_key());
  ASSERT_TRUE(pub);
  for (const std::size_t size : {kMaxLegacySignedBytes, kMaxLegacySignedBytes + 1}) {
    SCOPED_TRACE(size);
    const std::string file(size, 'x');
    auto sig = parse_signature(key.sign(file, {.prehashed = false}));
    ASSERT_TRUE(sig);
    SignatureCheck check(*pub, *sig);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
    for (std::size_t at = 0; at < file.size(); at += 1 << 20)
      check.update({bytes + at, std::min<std::size_t>(1 << 20, file.size() - at)});
    auto result = check.finish();
    if (size <= kMaxLegacySignedBytes) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_NE(result.error().find("accepted only for files up to 16 MiB"), std::string::npos)
          << result.error();
    }
  }
}

// The reference tool signs and verifies the same format: a release it signs is accepted, and
// one signed here verifies with it.
TEST(UpdateSignature, AgreesWithTheMinisignTool) {
  if (std::system("command -v minisign >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "minisign is not installed (scripts/bootstrap installs it)";
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "velmora-minisign-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string program = testing::elf_program(100'000);
  std::ofstream(dir / "velmora-desktop", std::ios::binary) << program;
  const std::string comment = testing::release_comment("0.2.0");
  const std::string q = "'" + dir.string() + "/";
  ASSERT_EQ(std::system(("minisign -G -W -f -p " + q + "key.pub' -s " + q + "key.sec' >/dev/null")
                            .c_str()),
            0);
  ASSERT_EQ(std::system(("minisign -S -s " + q + "key.sec' -m " + q + "velmora-desktop' -t '" +
                         comment + "' >/dev/null")
                            .c_str()),
            0);
  // The public key file's second line is the key as the build takes it.
  const std::string pub_file = slurp(dir / "key.pub");
  const auto first_nl = pub_file.find('\n');
  const std::string pub = pub_file.substr(first_nl + 1, pub_file.find('\n', first_nl + 1) - first_nl - 1);
  const std::string sig_text = slurp(dir / "velmora-desktop.minisig");
  auto ours = verify(pub, sig_text,
                     {reinterpret_cast<const std::uint8_t*>(program.data()), program.size()});
  EXPECT_TRUE(ours.has_value()) << ours.error();
  auto sig = parse_signature(sig_text);
  ASSERT_TRUE(sig);
  EXPECT_EQ(sig->trusted_comment, comment);

  const TestKey key;
  std::ofstream(dir / "ours.pub") << "untrusted comment: test key\n" << key.public_key() << "\n";
  std::ofstream(dir / "velmora-desktop.minisig", std::ios::trunc) << key.sign(program);
  EXPECT_EQ(std::system(("minisign -V -q -p " + q + "ours.pub' -m " + q + "velmora-desktop'")
                            .c_str()),
            0);

  // Comment lines: refused here whenever the tool refuses them. The signature covers the trusted
  // comment only up to a carriage return as the tool reads it; what follows one is refused here
  // too, though the tool accepts it.
  const auto tool_accepts = [&](const std::string& signature) {
    std::ofstream(dir / "velmora-desktop.minisig", std::ios::trunc | std::ios::binary) << signature;
    return std::system(
               ("minisign -V -q -p " + q + "ours.pub' -m " + q + "velmora-desktop' >/dev/null 2>&1")
                   .c_str()) == 0;
  };
  // Signed with `comment`, with line `line` (the signature's third) in its place.
  const auto with_line = [&](const std::string& comment, const std::string& line) {
    auto lines = split_lines(key.sign(program, {.trusted_comment = comment}));
    lines[2] = line;
    return join_lines(lines);
  };
  const auto with_comment = [&](const std::string& text, const char* eol = "\n") {
    return join_lines(split_lines(key.sign(program, {.trusted_comment = text})), eol);
  };
  // A trusted comment or an untrusted comment line of `bytes` bytes, counting a final CR.
  const auto long_trusted = [&](std::size_t bytes, const char* eol) {
    std::string text = comment + " ";
    text.resize(bytes, 'x');
    return with_comment(text, eol);
  };
  const auto long_untrusted = [&](std::size_t line_bytes, const char* eol) {
    auto lines = split_lines(key.sign(program));
    lines[0] = "untrusted comment: ";
    lines[0].resize(line_bytes - (eol[0] == '\r'), 'x');
    return join_lines(lines, eol);
  };
  struct Line {
    const char* name;
    std::string signature;
    bool tool;  // what `minisign -V` answers
    bool here;
  };
  const Line rows[] = {
      {"a release comment", with_comment(comment), true, true},
      {"an empty comment", with_comment(""), true, true},
      {"a NUL byte", with_comment(comment + std::string(" \0x", 3)), false, false},
      {"a NUL byte at the end", with_comment(comment + std::string(1, '\0')), false, false},
      {"a carriage return", with_comment(comment + " \rx"), false, false},
      {"a carriage return after which nothing is signed",
       with_line(comment + " ", "trusted comment: " + comment + " \rx"), true, false},
      {"two carriage returns at the end",
       with_line(comment, "trusted comment: " + comment + "\r\r"), true, false},
      {"a tab", with_comment(comment + " \tx"), true, true},
      {"other control bytes", with_comment(comment + " \x01\x1b[31m\x1f"), true, true},
      {"DEL", with_comment(comment + " \x7f"), true, true},
      {"UTF-8", with_comment(comment + " \xc5\x9f\xc4\x9f\xc4\xb0"), true, true},
      {"bytes that are not UTF-8", with_comment(comment + " \x80\xff\xc3"), true, true},
      {"2048 bytes", long_trusted(2048, "\n"), true, true},
      {"8173 bytes, the longest", long_trusted(8173, "\n"), true, true},
      {"8174 bytes", long_trusted(8174, "\n"), false, false},
      {"8172 bytes with CRLF, the longest", long_trusted(8172, "\r\n"), true, true},
      {"8173 bytes with CRLF", long_trusted(8173, "\r\n"), false, false},
      {"200 KiB", long_trusted(200 * 1024, "\n"), false, false},
      {"an untrusted comment with a NUL byte",
       [&] {
         auto lines = split_lines(key.sign(program));
         lines[0] += std::string("\0x", 2);
         return join_lines(lines);
       }(),
       false, false},
      {"an untrusted comment line of 1022 bytes, the longest", long_untrusted(1022, "\n"), true,
       true},
      {"an untrusted comment line of 1023 bytes", long_untrusted(1023, "\n"), false, false},
      {"an untrusted comment line of 1022 bytes with CRLF", long_untrusted(1022, "\r\n"), true,
       true},
      {"an untrusted comment line of 1023 bytes with CRLF", long_untrusted(1023, "\r\n"), false,
       false},
  };
  for (const auto& l : rows) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(tool_accepts(l.signature), l.tool);
    auto here = verify(key.public_key(), l.signature,
                       {reinterpret_cast<const std::uint8_t*>(program.data()), program.size()});
    EXPECT_EQ(here.has_value(), l.here) << (here ? "" : here.error());
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velmora::updater
