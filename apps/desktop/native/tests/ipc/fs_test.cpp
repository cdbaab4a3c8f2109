// File reads: bytes handed over as they are, text and lines, and a clear refusal for whatever
// is too large for one answer as it is sent.
#include <atomic>
#include <fstream>
#include <vector>

#include "host/ipc/heap_trim.hpp"
#include "host/ipc/message.hpp"
#include "test_support.hpp"

namespace velmora::host::testing {
namespace {

using json = nlohmann::json;

class FsReadTest : public RouterHome {
 protected:
  void SetUp() override {
    RouterHome::SetUp();
    docs = home / "Documents";
    std::filesystem::create_directories(docs);
  }
  std::filesystem::path docs;
};

TEST_F(FsReadTest, FileBytesArriveUnchanged) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  const std::pair<const char*, std::string> cases[] = {
      {"every-byte.bin", all}, {"empty.bin", ""}, {"text.txt", "Merhaba\n"}};
  for (const auto& [name, content] : cases) {
    SCOPED_TRACE(name);
    std::ofstream(docs / name, std::ios::binary) << content;
    auto r = invoke_sync(*router, "plugin:fs|read_file", {{"path", (docs / name).string()}});
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_NE(r->bytes(), nullptr);
    EXPECT_EQ(*r->bytes(), content);
  }
  auto text = invoke_sync(*router, "plugin:fs|read_file", {{"path", (docs / "text.txt").string()}});
  EXPECT_EQ(answer_text(text), R"({"ok":true,"bytes":"TWVyaGFiYQo="})");
}

// `size` bytes of `fill`. NULs need no writing: a sparse file reads as them.
void write_filled(const std::filesystem::path& file, std::size_t size, char fill) {
  if (fill != '\0') {
    std::ofstream(file, std::ios::binary) << std::string(size, fill);
    return;
  }
  { std::ofstream(file, std::ios::binary); }
  std::filesystem::resize_file(file, size);
}

std::string bytes_refusal(const std::filesystem::path& file) {
  return "failed to read file " + file.string() +
         ": it is larger than 100663296 bytes, the most that is read at once";
}
std::string text_refusal(const std::filesystem::path& file) {
  return "failed to read file " + file.string() +
         ": as text it is larger than 134217728 bytes, the most that is sent at once";
}

// Every line of the file through read_text_file_lines, then the answer that ended it.
std::pair<std::vector<json>, InvokeResult> read_lines(Router& router,
                                                      const std::filesystem::path& file) {
  auto rid = invoke_sync(router, "plugin:fs|read_text_file_lines", {{"path", file.string()}});
  if (!rid) return {{}, rid};
  std::vector<json> lines;
  for (;;) {
    auto next = invoke_sync(router, "plugin:fs|read_text_file_lines_next", {{"rid", rid->json()}});
    if (!next || next->json().is_null()) return {lines, next};
    lines.push_back(next->json());
  }
}

TEST_F(FsReadTest, AFileTooLargeForOneAnswerIsRefusedUnread) {
  const auto big = docs / "big.bin";
  write_filled(big, kMaxFileRead + 1, '\0');
  auto bytes = invoke_sync(*router, "plugin:fs|read_file", {{"path", big.string()}});
  ASSERT_FALSE(bytes.has_value());
  EXPECT_EQ(bytes.error(), bytes_refusal(big));
  auto text = invoke_sync(*router, "plugin:fs|read_text_file", {{"path", big.string()}});
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), text_refusal(big));
}

// The limit counts what one answer carries: Base64 for bytes, the escaped JSON text for text.
// A NUL is one byte on disk and six characters ("\u0000") in the answer. Each case is a test
// of its own: a file at the limit takes long to read and escape under the sanitizers, and the
// suite's limit is per test.
struct SentSize {
  const char* name;
  std::size_t size;
  char fill;
  const char* key;
  bool refused;
};
constexpr std::size_t kLimit = kMaxFileRead;
constexpr SentSize kSentSizes[] = {
    {"NulJustFits", (kLimit - 2) / 6, '\0', "plugin:fs|read_text_file", false},
    {"NulOneMore", (kLimit - 2) / 6 + 1, '\0', "plugin:fs|read_text_file", true},
    {"QuotesOneMore", (kLimit - 2) / 2 + 1, '"', "plugin:fs|read_text_file", true},
    {"PlainJustFits", kLimit - 2, 'a', "plugin:fs|read_text_file", false},
    {"PlainOneMore", kLimit - 1, 'a', "plugin:fs|read_text_file", true},
    {"BytesJustFit", kMaxFileBytes, '\0', "plugin:fs|read_file", false},
    {"BytesOneMore", kMaxFileBytes + 1, '\0', "plugin:fs|read_file", true},
};

void PrintTo(const SentSize& c, std::ostream* os) { *os << c.name; }

class FsAnswerSizeTest : public FsReadTest, public ::testing::WithParamInterface<SentSize> {};

TEST_P(FsAnswerSizeTest, AnswersAreLimitedByTheSizeTheyAreSentIn) {
  const auto& c = GetParam();
  const auto file = docs / c.name;
  write_filled(file, c.size, c.fill);
  auto r = invoke_sync(*router, c.key, {{"path", file.string()}});
  if (c.refused) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.key == std::string("plugin:fs|read_file") ? bytes_refusal(file)
                                                                     : text_refusal(file));
    return;
  }
  ASSERT_TRUE(r.has_value()) << r.error();
  const std::string content(c.size, c.fill);
  EXPECT_TRUE(r->bytes() ? *r->bytes() == content : r->json() == content)
      << "the answer is not the file's content";
  // Plain letters are sent as they are, so their answer's size follows from the content;
  // writing those 128 MiB once more would double the case's time under ASan.
  if (c.fill != 'a') {
    EXPECT_LE(answer_text(r).size(), kLimit + 32);  // the value and the record around it
  }
}

INSTANTIATE_TEST_SUITE_P(FsReadTest, FsAnswerSizeTest, ::testing::ValuesIn(kSentSizes),
                         [](const ::testing::TestParamInfo<SentSize>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(FsReadTest, LinesComeOneByOneAndALineOverTheLimitIsRefused) {
  const struct {
    const char* name;
    std::string content;
    std::vector<json> lines;
    bool refused;
  } cases[] = {
      {"plain", "bir\niki\n\nüç", {"bir", "iki", "", "üç"}, false},
      {"trailing-newline", "bir\n", {"bir"}, false},
      {"empty", "", {}, false},
      {"long-line-fits",
       std::string(200 * 1024, 'x') + "\nson",
       {std::string(200 * 1024, 'x'), "son"},
       false},
      {"one-huge-line", "önce\n" + std::string(kMaxFileRead + 1, 'x'), {"önce"}, true},
      {"escapes-past-the-limit",
       "önce\n" + std::string(kMaxFileRead / 6 + 1, '\0') + "\nsonra",
       {"önce"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = docs / c.name;
    std::ofstream(file, std::ios::binary) << c.content;
    auto [lines, last] = read_lines(*router, file);
    EXPECT_EQ(lines, c.lines);
    if (c.refused) {
      ASSERT_FALSE(last.has_value());
      EXPECT_EQ(last.error(), text_refusal(file));
    } else {
      EXPECT_TRUE(last.has_value()) << last.error();
    }
    std::filesystem::remove(file);
  }
}

// A read refused after it held more than the trim threshold leaves that much to the C
// library's heap: the host asks for a trim. One refused unread, or a small read, asks nothing.
TEST_F(FsReadTest, ReadsRefusedAfterHoldingMuchAskForAHeapTrim) {
  std::atomic<int> trims{0};
  auto config = test_config(sidecar_dir());
  config.trim_heap = [&] { ++trims; };
  Router counting(config, sink);
  register_fs_plugin(counting);
  // A NUL is six characters in the answer: these are over the answer limit once read whole.
  const std::size_t refused_text = kMaxFileRead / 6 + 1;
  ASSERT_GT(refused_text, kTrimAfterBytes);
  const auto sparse = docs / "sparse.bin";
  write_filled(sparse, kMaxFileRead + 1, '\0');
  const struct {
    const char* name;
    std::string content;  // empty: the sparse file over the limit
    const char* key;
    int trims;
  } cases[] = {
      {"text refused after it was read", std::string(refused_text, '\0'),
       "plugin:fs|read_text_file", 1},
      {"a line refused after it was read", "önce\n" + std::string(refused_text, '\0'),
       "plugin:fs|read_text_file_lines", 1},
      {"bytes refused unread", "", "plugin:fs|read_file", 0},
      {"text refused unread", "", "plugin:fs|read_text_file", 0},
      {"a small read", "Merhaba", "plugin:fs|read_file", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    trims = 0;
    auto file = sparse;
    if (!c.content.empty()) {
      file = docs / "read.txt";
      std::ofstream(file, std::ios::binary) << c.content;
    }
    if (c.key == std::string("plugin:fs|read_text_file_lines")) {
      auto [lines, last] = read_lines(counting, file);
      EXPECT_FALSE(last.has_value());
    } else {
      auto r = invoke_sync(counting, c.key, {{"path", file.string()}});
      EXPECT_EQ(r.has_value(), c.content == "Merhaba");
    }
    // The request comes before the refusal is answered.
    EXPECT_EQ(trims, c.trims);
  }
}

}  // namespace
}  // namespace velmora::host::testing
