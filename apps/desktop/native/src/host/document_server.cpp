/*
 * Answers a web view request on the app scheme with a response built from the embedded documents.
 * serve reduces the address to a path, tries a fixed list of candidate keys against the
 * DocumentProvider, and for HTML pages repairs the text as UTF-8, fills in the nonce placeholders
 * and builds the page's policy with page_policy. Every response gets its content type from
 * content_type, which reads the leading bytes before it falls back to the extension.
 */
#include "host/document_server.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "log/log.hpp"
#include "text/ascii.hpp"
#include "text/utf8.hpp"

namespace velmora::host {
namespace {

constexpr std::string_view kLogTarget = "velmora_desktop_lib::host::documents";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" followed by two hex digits in either case becomes one byte, so "a%2Fb" gives "a/b"; a "%"
// without two valid digits after it, as in "%zz", is copied unchanged, and invalid UTF-8 in the
// result is repaired by the caller.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

bool ends_with_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), s.end() - suffix.size(), [](char a, char b) {
    return text::ascii_lower(a) == text::ascii_lower(b);
  });
}

bool starts_with_bytes(std::string_view body, std::string_view sig, size_t at = 0) {
  return body.size() >= at + sig.size() && body.substr(at, sig.size()) == sig;
}

// Yields nothing when no signature and no HTML opening matches, and the caller then falls back to
// the extension; a body too short for a signature at its offset never matches it.
std::optional<std::string_view> sniff(std::string_view body) {
  using namespace std::string_view_literals;
  struct Signature {
    std::string_view bytes;
    size_t offset;
    std::string_view type;
  };
  static constexpr std::array signatures = {
      Signature{"\x89PNG\r\n\x1a\n"sv, 0, "image/png"},
      Signature{"\xff\xd8\xff"sv, 0, "image/jpeg"},
      Signature{"GIF87a"sv, 0, "image/gif"},
      Signature{"GIF89a"sv, 0, "image/gif"},
      Signature{"\x00\x00\x01\x00"sv, 0, "image/vnd.microsoft.icon"},
      Signature{"wOFF"sv, 0, "font/woff"},
      Signature{"wOF2"sv, 0, "font/woff2"},
      Signature{"%PDF-"sv, 0, "application/pdf"},
      Signature{"PK\x03\x04"sv, 0, "application/zip"},
      Signature{"\x1f\x8b"sv, 0, "application/gzip"},
      Signature{"\x00\x61\x73\x6d"sv, 0, "application/wasm"},
      Signature{"\x1a\x45\xdf\xa3"sv, 0, "video/webm"},
      Signature{"OggS"sv, 0, "audio/ogg"},
      Signature{"ID3"sv, 0, "audio/mpeg"},
      Signature{"ftyp"sv, 4, "video/mp4"},
  };
  // Checked before the table because this type needs two matches, one at offset 0 and one at
  // offset 8.
  if (starts_with_bytes(body, "RIFF") && starts_with_bytes(body, "WEBP", 8)) return "image/webp";
  for (const auto& sig : signatures) {
    if (starts_with_bytes(body, sig.bytes, sig.offset)) return sig.type;
  }
  // HTML: markup at the start, after white space.
  auto rest = body.substr(std::min(body.find_first_not_of(" \t\r\n\f"), body.size()));
  const std::string head = text::ascii_lower(rest.substr(0, 16));
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body"}) {
    if (head.starts_with(tag)) return "text/html";
  }
  return std::nullopt;
}

// Uses the lowercased text after the last "." of the final segment, so "/assets/App.JS" gives
// "js"; a name without a dot, or an extension that is not in the table, gives text/html.
std::string_view type_by_extension(std::string_view key) {
  auto slash = key.rfind('/');
  auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  auto dot = name.rfind('.');
  const std::string ext =
      dot == std::string_view::npos ? "" : text::ascii_lower(name.substr(dot + 1));
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> table = {{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"bin", "application/octet-stream"},
      {"htm", "text/html"},
  }};
  for (const auto& [e, type] : table) {
    if (e == ext) return type;
  }
  return "text/html";
}

// The operating system's random source (libsodium reads getrandom).
std::uint64_t system_random() {
  std::uint64_t value;
  randombytes_buf(&value, sizeof value);
  return value;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// Does nothing without nonces or hashes, so the configured directive is left as it is; otherwise
// it creates the directive if it is absent, adds 'self' unless it is already listed, then each
// nonce as 'nonce-N' and each hash as it stands.
void add_sources(std::vector<Directive>& directives, std::string_view name,
                 const std::vector<std::string>& nonces, const std::vector<std::string>& hashes) {
  if (nonces.empty() && hashes.empty()) return;
  auto it = std::ranges::find(directives, name, &Directive::name);
  if (it == directives.end()) {
    directives.push_back({std::string(name), {}});
    it = directives.end() - 1;
  }
  if (std::ranges::find(it->sources, "'self'") == it->sources.end()) {
    it->sources.emplace_back("'self'");
  }
  for (const auto& n : nonces) it->sources.push_back("'nonce-" + n + "'");
  for (const auto& h : hashes) it->sources.push_back(h);
}

// Each occurrence gets its own nonce, the decimal text of one random value, and the search resumes
// after the inserted digits.
std::vector<std::string> replace_nonces(std::string& text, std::string_view placeholder,
                                        const std::function<std::uint64_t()>& random) {
  std::vector<std::string> nonces;
  for (size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at)) {
    auto nonce = std::to_string(random());
    text.replace(at, placeholder.size(), nonce);
    at += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  return nonces;
}

}  // namespace

std::string utf8_lossy(std::string_view s) { return text::lossy_utf8(s); }

std::string request_path(std::string_view uri, std::string_view origin) {
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::string_view path;
  if (uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/')) {
    path = uri.substr(origin.size());
  }
  if (path.ends_with('/')) path.remove_suffix(1);
  auto decoded = utf8_lossy(percent_decode(path));
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  return decoded;
}

std::string page_policy(std::string_view configured, std::span<const PolicyHash> hashes,
                        std::string& page_text, const std::function<std::uint64_t()>& random) {
  std::vector<Directive> directives;
  size_t start = 0;
  // Splits on ";" and then on spaces, trimming white space; the first word of a piece is the
  // directive's name and the rest are its sources, and a piece with no words is dropped.
  while (start < configured.size()) {
    auto end = configured.find(';', start);
    auto piece = configured.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? configured.size() : end + 1;
    Directive d;
    size_t at = 0;
    while (at < piece.size()) {
      auto word_end = piece.find(' ', at);
      auto word = piece.substr(at, word_end == std::string_view::npos ? word_end : word_end - at);
      at = word_end == std::string_view::npos ? piece.size() : word_end + 1;
      word.remove_prefix(std::min(word.find_first_not_of(" \t\r\n"), word.size()));
      while (!word.empty() && text::is_ascii_space(word.back())) {
        word.remove_suffix(1);
      }
      if (word.empty()) continue;
      if (d.name.empty()) {
        d.name = word;
      } else {
        d.sources.emplace_back(word);
      }
    }
    if (!d.name.empty()) directives.push_back(std::move(d));
  }

  std::vector<std::string> script_hashes, style_hashes;
  for (const auto& h : hashes) {
    (h.kind == PolicyHash::Kind::script ? script_hashes : style_hashes).emplace_back(h.source);
  }
  // Script placeholders are replaced first, and each set widens only its own directive; directives
  // added here come after the configured ones in the header.
  auto script_nonces = replace_nonces(page_text, kScriptNoncePlaceholder, random);
  add_sources(directives, "script-src", script_nonces, script_hashes);
  auto style_nonces = replace_nonces(page_text, kStyleNoncePlaceholder, random);
  add_sources(directives, "style-src", style_nonces, style_hashes);

  std::string header;
  for (const auto& d : directives) {
    if (!header.empty()) header += "; ";
    header += d.name;
    for (const auto& s : d.sources) {
      header += ' ';
      header += s;
    }
  }
  return header;
}

// A ".svg" key skips sniffing and always takes image/svg+xml from its extension; for other keys
// the leading bytes win over the extension.
std::string content_type(std::string_view key, std::string_view body) {
  if (!ends_with_ci(key, ".svg")) {
    if (auto sniffed = sniff(body)) return std::string(*sniffed);
  }
  return std::string(type_by_extension(key));
}

// The provider is held by reference, so it has to outlive the server.
DocumentServer::DocumentServer(const DocumentProvider& documents, ServerOptions options)
    : documents_(documents), options_(std::move(options)) {
  if (!options_.random) {
    if (sodium_init() < 0) std::abort();  // no random source: nothing sound can be served
    options_.random = system_random;
  }
}

DocumentResponse DocumentServer::serve(std::string_view uri) const {
  auto path = request_path(uri, options_.origin);
  if (path.empty()) path = "index.html";

  // Example: "settings" tries "/settings", "/settings.html", "/settings/index.html" and then
  // "/index.html"; the first key with a body wins and stays in key, so unknown paths get the entry
  // document.
  const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html",
                                                 "/" + path + "/index.html", "/index.html"};
  std::string key;
  std::optional<std::string> body;
  for (size_t i = 0; i < candidates.size(); ++i) {
    key = candidates[i];
    // Also empty when decompression fails, so a corrupt document is passed over like a missing
    // one.
    body = documents_.lookup_document(key);
    if (body) break;
    if (i + 1 < candidates.size()) {
      log::debug(kLogTarget, "document not found, trying the next candidate",
                 {{"path", key}, {"fallback", candidates[i + 1]}});
    }
  }

  DocumentResponse response;
  response.headers.emplace_back("Access-Control-Allow-Origin", options_.origin);
  if (!body) {
    // Only reachable when the entry document itself is missing or corrupt.
    log::warn(kLogTarget, "no document to answer with", {{"path", path}});
    response.status = 404;
    response.content_type = "text/plain";
    response.headers.emplace_back("Content-Type", response.content_type);
    return response;
  }

  // Only ".html" keys are treated as text: invalid UTF-8 becomes U+FFFD, placeholders get nonces,
  // a policy header is added, and the type is worked out from the rewritten text. Other bodies go
  // out as stored.
  if (key.ends_with(".html")) {
    std::string text = utf8_lossy(*body);
    auto hashes = documents_.page_script_hashes(key);
    auto policy = page_policy(options_.policy, hashes, text, options_.random);
    response.body = std::move(text);
    response.content_type = content_type(key, response.body);
    response.headers.emplace_back("Content-Type", response.content_type);
    response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  } else {
    response.body = std::move(*body);
    response.content_type = content_type(key, response.body);
    response.headers.emplace_back("Content-Type", response.content_type);
  }
  return response;
}

}  // namespace velmora::host
