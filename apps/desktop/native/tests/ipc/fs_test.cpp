// File reads: bytes handed over as they are, and a clear refusal for files too large for one
// answer.
#include <fstream>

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

TEST_F(FsReadTest, AFileTooLargeForOneAnswerIsRefusedUnread) {
  const auto big = docs / "big.bin";
  { std::ofstream(big, std::ios::binary); }
  std::filesystem::resize_file(big, kMaxFileRead + 1);  // sparse: nothing is written
  for (const char* key : {"plugin:fs|read_file", "plugin:fs|read_text_file"}) {
    auto r = invoke_sync(*router, key, {{"path", big.string()}});
    ASSERT_FALSE(r.has_value()) << key;
    EXPECT_EQ(r.error(), "failed to read file " + big.string() +
                             ": it is larger than 134217728 bytes, the most that is read at once");
  }
}

}  // namespace
}  // namespace velmora::host::testing
