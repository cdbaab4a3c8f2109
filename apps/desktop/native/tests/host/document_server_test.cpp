/*
 * Tests the document server against the fixture table of the interface: each request address maps
 * to a stored document with its content type and headers, unknown paths fall back through a chain
 * of candidates to the entry page, pages carry a security policy listing script hashes and fresh
 * nonces, and damaged stored data counts as missing. Expected bodies and hashes are computed here
 * from the fixture files, so the server is compared with the files and not with itself. Debug
 * lines go to a temporary file that take_log reads and empties between steps.
 */
#include "host/document_server.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "host/config.hpp"
#include "log/log.hpp"

namespace velmora::test {
// Supplies the document table built from the fixture folder; every provider in these tests starts
// from it.
velmora::host::DocumentDescriptor fixture_documents();
}

namespace velmora::host {
namespace {

namespace fs = std::filesystem;

// With VELMORA_TEST_FIXTURES unset the path is taken relative to the working directory, so the
// tests then depend on where they are run from.
fs::path fixture_dir() {
  const char* root = std::getenv("VELMORA_TEST_FIXTURES");
  return fs::path(root ? root : ".") / "../../tests/host/fixtures/interface";
}

std::string read_fixture(const std::string& key) {
  // Keys start with '/', which substr(1) drops so the key joins the folder as a relative path:
  // "/assets/app-abc123.js" reads fixture_dir()/"assets/app-abc123.js".
  std::ifstream in(fixture_dir() / key.substr(1), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Computed here from the files, independently of the build tool.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // A SHA-256 digest is 32 bytes, 44 characters in padded base64 plus the terminator, so 64 is
  // enough; with "'sha256-" and "'" the source is 1 + 7 + 44 + 1 = 53 characters, the length
  // checked in the policy test.
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

std::string header(const DocumentResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<none>";
}

// Debug lines of the document server land in a file this test binary reads back.
std::FILE* log_file() {
  // Static so the logger is installed once per process, at the first call, with debug enabled for
  // the host target; every later call returns the same file.
  static std::FILE* file = [] {
    std::FILE* f = std::tmpfile();
    log::install(log::Filter::from_env_value("velmora_desktop_lib::host=debug"), false, f);
    return f;
  }();
  return file;
}

// Reads everything logged so far, then rewinds and truncates the file to zero so the next call
// sees only lines written after this one; a test calls it first to discard output of earlier
// tests.
std::string take_log() {
  std::FILE* f = log_file();
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, f)) text.append(buf, n);
  std::rewind(f);
  (void)!ftruncate(fileno(f), 0);
  return text;
}

class DocumentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init returns 0 or 1 once the library is ready and -1 on failure, so a negative value
    // stops the test before any hash is computed; log_file() installs the logger before the server
    // can log.
    ASSERT_GE(sodium_init(), 0);
    log_file();
  }
  // Each test gets its own provider and server; the policy is built with an empty API origin, the
  // same base the expected headers below start from.
  DocumentProvider provider{velmora::test::fixture_documents()};
  DocumentServer server{
      provider,
      ServerOptions{.origin = "velmora://localhost", .policy = security_policy(""), .random = {}}};
};

TEST_F(DocumentServerTest, RequestsMapToDocuments) {
  struct Case {
    std::string uri;
    std::string key;  // the document whose bytes answer
    std::string type;
    bool page;
  };
  // The table covers the bare origin with and without a slash, unknown routes answered by the
  // entry page, a query and fragment dropped, "%40" decoded to "@", a route answered from
  // "/about.html" or "/docs/index.html", other and look-alike hosts answered by the entry page,
  // and an undecodable escape; only pages carry a Content-Security-Policy.
  const std::vector<Case> cases = {
      {"velmora://localhost/", "/index.html", "text/html", true},
      {"velmora://localhost", "/index.html", "text/html", true},
      {"velmora://localhost/index.html", "/index.html", "text/html", true},
      {"velmora://localhost/jobs", "/index.html", "text/html", true},
      {"velmora://localhost/assets/", "/index.html", "text/html", true},
      {"velmora://localhost/assets/app-abc123.js?v=2#top", "/assets/app-abc123.js",
       "text/javascript", false},
      {"velmora://localhost/wordmark-light%402x.png", "/wordmark-light@2x.png", "image/png", false},
      {"velmora://localhost/assets/app-abc123.js.map", "/assets/app-abc123.js.map", "text/html",
       false},
      {"velmora://localhost/assets/style-0a1b.css", "/assets/style-0a1b.css", "text/css", false},
      {"velmora://localhost/logo.svg", "/logo.svg", "image/svg+xml", false},
      {"velmora://localhost/favicon.ico", "/favicon.ico", "image/vnd.microsoft.icon", false},
      {"velmora://localhost/about", "/about.html", "text/html", true},
      {"velmora://localhost/docs/", "/docs/index.html", "text/html", true},
      {"velmora://elsewhere/assets/app-abc123.js", "/index.html", "text/html", true},
      {"velmora://localhost.evil/assets/app-abc123.js", "/index.html", "text/html", true},
      {"velmora://localhost/%FF%2e%2e", "/index.html", "text/html", true},
  };
  // The address is streamed into every check so a failure names the case it came from.
  for (const auto& c : cases) {
    auto r = server.serve(c.uri);
    EXPECT_EQ(r.status, 200) << c.uri;
    EXPECT_EQ(r.body, read_fixture(c.key)) << c.uri;
    EXPECT_EQ(r.content_type, c.type) << c.uri;
    EXPECT_EQ(header(r, "Content-Type"), c.type) << c.uri;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "velmora://localhost") << c.uri;
    EXPECT_EQ(header(r, "Content-Security-Policy") != "<none>", c.page) << c.uri;
  }
}

TEST_F(DocumentServerTest, UnknownPathTriesEachFallbackWithADebugLine) {
  // Clears lines from earlier tests so the count below sees only this request.
  take_log();
  auto r = server.serve("velmora://localhost/jobs");
  EXPECT_EQ(r.body, read_fixture("/index.html"));
  auto log = take_log();
  // "/jobs" is tried as itself, as "/jobs.html" and as "/jobs/index.html" before the entry page;
  // each step logs the path it tried and the next candidate.
  for (std::string_view expected :
       {"path=/jobs fallback=/jobs.html\n", "path=/jobs.html fallback=/jobs/index.html\n",
        "path=/jobs/index.html fallback=/index.html\n"}) {
    EXPECT_NE(log.find(expected), std::string::npos) << log;
  }
  // Exactly three lines: one per fallback step and no other debug output for this request.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
}

TEST_F(DocumentServerTest, EntryPagePolicyListsEveryScriptHashAndIsStable) {
  // The base policy with script-src extended by the hashes of both fixture scripts, in that order;
  // the other directives stay as security_policy("") gives them.
  const std::string expected =
      "default-src 'self'; script-src 'self' " +
      sha256_source(read_fixture("/assets/app-abc123.js")) + " " +
      sha256_source(read_fixture("/assets/lazy-def456.js")) +
      "; style-src 'self' 'unsafe-inline'; connect-src 'self' http://127.0.0.1:3001; "
      "img-src 'self' data:";
  // The root address and the explicit entry page must yield the same header, and repeated requests
  // must not change it.
  auto first = server.serve("velmora://localhost/");
  auto second = server.serve("velmora://localhost/index.html");
  EXPECT_EQ(header(first, "Content-Security-Policy"), expected);
  EXPECT_EQ(header(second, "Content-Security-Policy"), expected);
  EXPECT_EQ(sha256_source("").size(), 53u);
}

TEST_F(DocumentServerTest, InlineScriptsAndNoncesOfAPage) {
  // The random source returns 42, 43 and 44 in turn: the two scripts of the page take the first
  // two nonces and its style the third, in the order they appear.
  std::uint64_t next = 41;
  DocumentServer counting{provider, ServerOptions{.origin = "velmora://localhost",
                                                  .policy = security_policy(""),
                                                  .random = [&] { return ++next; }}};
  auto r = counting.serve("velmora://localhost/inline.html");
  const auto policy = header(r, "Content-Security-Policy");
  // Script nonces come first, then the table's script hashes, then the hashes of the page's inline
  // script bodies.
  const std::string scripts = "script-src 'self' 'nonce-42' 'nonce-43' " +
                              sha256_source(read_fixture("/assets/app-abc123.js")) + " " +
                              sha256_source(read_fixture("/assets/lazy-def456.js")) + " " +
                              sha256_source("window.inline = 1;") + " " +
                              sha256_source("window.second = 2;") + ";";
  EXPECT_NE(policy.find(scripts), std::string::npos) << policy;
  EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline' 'nonce-44';"), std::string::npos)
      << policy;
  EXPECT_NE(r.body.find("<script nonce=\"42\" src="), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("<script nonce=\"43\">"), std::string::npos) << r.body;
  EXPECT_NE(r.body.find("<style nonce=\"44\">"), std::string::npos) << r.body;
  // Every placeholder of the page is replaced, none is left behind.
  EXPECT_EQ(r.body.find("__VELMORA_"), std::string::npos);

  // Nonces are drawn anew for every response.
  auto again = counting.serve("velmora://localhost/inline.html");
  EXPECT_NE(header(again, "Content-Security-Policy").find("'nonce-45' 'nonce-46'"),
            std::string::npos);
}

TEST(PagePolicy, AddsMissingDirectiveAndSelf) {
  const std::array hashes = {PolicyHash{PolicyHash::Kind::script, "'sha256-a'"},
                             PolicyHash{PolicyHash::Kind::style, "'sha256-b'"}};
  std::string page = "<p></p>";
  // Missing script-src and style-src directives are appended with 'self' and the hashes of their
  // kind, the doubled space is collapsed and the trailing ';' goes; the page has no script or
  // style tags, so no nonce is drawn.
  EXPECT_EQ(page_policy("default-src 'none';  img-src data:;", hashes, page, [] { return 1u; }),
            "default-src 'none'; img-src data:; script-src 'self' 'sha256-a'; "
            "style-src 'self' 'sha256-b'");
  // With no hashes, an existing script-src stays exactly as given.
  EXPECT_EQ(page_policy("script-src 'self' https://x", {}, page, [] { return 1u; }),
            "script-src 'self' https://x");
}

TEST(DocumentProvider, SharedAndCorruptData) {
  const std::string good = read_fixture("/wordmark-light@2x.png");
  DocumentProvider fixture{velmora::test::fixture_documents()};
  // Identical files share one stored copy.
  auto docs = fixture.descriptor().documents;
  auto find = [&](std::string_view key) {
    return std::ranges::find(docs, key, &EmbeddedDocument::path);
  };
  // Equal data pointers show that the two identical image files share one stored copy.
  EXPECT_EQ(find("/wordmark-light@2x.png")->data.data(),
            find("/wordmark-dark@2x.png")->data.data());
  EXPECT_EQ(fixture.lookup_document("/wordmark-dark@2x.png"), good);
  EXPECT_EQ(fixture.lookup_document("/wordmark-light@2x.png"), good);
  // Lookup is exact: another letter case or a key without the leading '/' finds nothing.
  EXPECT_EQ(fixture.lookup_document("/Index.html"), std::nullopt);  // keys are case-sensitive
  EXPECT_EQ(fixture.lookup_document("index.html"), std::nullopt);

  // A table whose script data is damaged: the script counts as missing.
  const auto index = find("/index.html")->data;
  const std::vector<std::uint8_t> garbage = {0x1b, 0xff, 0x00, 0x42, 0x13, 0x37};
  // The stored script cut to its first three bytes, next to arbitrary bytes: neither decodes, so
  // both lookups give nullopt.
  const auto truncated = find("/assets/app-abc123.js")->data.first(3);
  const std::array table = {EmbeddedDocument{"/assets/broken.js", garbage},
                            EmbeddedDocument{"/assets/cut.js", truncated},
                            EmbeddedDocument{"/index.html", index}};
  // A table with no hashes and no page list, holding just the two damaged scripts and the entry
  // page.
  DocumentProvider damaged{DocumentDescriptor{table, {}, {}}};
  EXPECT_EQ(damaged.lookup_document("/assets/broken.js"), std::nullopt);
  EXPECT_EQ(damaged.lookup_document("/assets/cut.js"), std::nullopt);
  DocumentServer server{
      damaged,
      ServerOptions{.origin = "velmora://localhost", .policy = security_policy(""), .random = {}}};
  // A damaged document is served like an unknown path: status 200 with the entry page.
  for (auto uri : {"velmora://localhost/assets/broken.js", "velmora://localhost/assets/cut.js"}) {
    auto r = server.serve(uri);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, read_fixture("/index.html")) << uri;
  }
}

TEST(RequestPath, DecodingAndOrigin) {
  // The origin and leading '/' are stripped and escapes decoded; a lone '%' stays, a byte that is
  // not UTF-8 and a cut sequence each become U+FFFD, "//" gives an empty path, query and fragment
  // go, and another origin gives an empty path.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"velmora://localhost/a%20b/c.js", "a b/c.js"},
      {"velmora://localhost/%C3%A7%", "\xC3\xA7%"},
      {"velmora://localhost/x%FFy", "x\xEF\xBF\xBDy"},
      {"velmora://localhost/%E2%82", "\xEF\xBF\xBD"},
      {"velmora://localhost//", ""},
      {"velmora://localhost/a/?q#f", "a"},
      {"http://127.0.0.1:3001/v1", ""},
  };
  for (const auto& [uri, path] : cases)
    EXPECT_EQ(request_path(uri, "velmora://localhost"), path) << uri;
}

TEST(Policy, ConnectSourcesFollowTheApiOrigin) {
  // The local API address always stays in connect-src; an API origin is appended after it and a
  // monitoring host after that.
  EXPECT_EQ(security_policy(""),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "connect-src 'self' http://127.0.0.1:3001; img-src 'self' data:;");
  EXPECT_NE(security_policy("https://api.velmora.example")
                .find("connect-src 'self' http://127.0.0.1:3001 https://api.velmora.example;"),
            std::string::npos);
  // The monitoring host only when a build has one; every other directive stays as it is.
  EXPECT_EQ(security_policy("https://api.velmora.example", "https://o1.monitoring.example"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "connect-src 'self' http://127.0.0.1:3001 https://api.velmora.example "
            "https://o1.monitoring.example; img-src 'self' data:;");
}

}  // namespace
}  // namespace velmora::host
