// Fuzz entry: document serving for any request address the web view may pass. Every answer is
// one of the documents (or the entry page in its place), with a content type; nothing outside
// the table is ever served, and nothing may crash or hang.
#include <brotli/encode.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/document_server.hpp"

namespace {

using namespace velmora::host;

constexpr std::string_view kOrigin = "velmora://localhost";

struct Site {
  Site() {
    const std::pair<std::string_view, std::string_view> files[] = {
        {"/assets/app.js", "console.log('app');"},
        {"/assets/app.js.map", "{\"version\":3}"},
        {"/docs/index.html", "<!doctype html><title>Yardım</title>"},
        {"/index.html",
         "<!doctype html><html><head><script nonce=\"__VELMORA_SCRIPT_NONCE__\"></script>"
         "<style nonce=\"__VELMORA_STYLE_NONCE__\"></style></head><body></body></html>"},
        {"/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
    };
    for (auto [path, text] : files) {
      std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
      size_t size = out.size();
      BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                            reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
      out.resize(size);
      streams.push_back(std::move(out));
      plain[std::string(path)] = text;
    }
    for (size_t i = 0; i < streams.size(); ++i) {
      documents.push_back({std::next(plain.begin(), static_cast<long>(i))->first, streams[i]});
    }
    script_hashes = {{PolicyHash::Kind::script,
                      "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"}};
    pages = {{"/index.html", {}}};
  }
  std::map<std::string, std::string> plain;  // sorted by path, as the table must be
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<EmbeddedDocument> documents;
  std::vector<PolicyHash> script_hashes;
  std::vector<PageHashes> pages;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Site site;
  static DocumentProvider provider(DocumentDescriptor{site.documents, site.script_hashes,
                                                      site.pages});
  static DocumentServer server(provider, ServerOptions{std::string(kOrigin),
                                                       "default-src 'self'; script-src 'self'",
                                                       [] { return std::uint64_t{42}; }});
  std::string_view tail(reinterpret_cast<const char*>(data), size);
  (void)request_path(tail, kOrigin);
  for (const std::string& uri : {std::string(kOrigin) + "/" + std::string(tail), std::string(tail)}) {
    auto response = server.serve(uri);
    if (response.status != 200 || response.content_type.empty()) __builtin_trap();
    // The body is a document of the table (pages with their nonces filled in).
    bool known = false;
    for (const auto& [path, text] : site.plain) {
      known = known || response.body == text ||
              (path.ends_with(".html") && response.body.size() >= 20 &&
               response.body.starts_with(text.substr(0, 15)));
    }
    if (!known) __builtin_trap();
  }
  return 0;
}
