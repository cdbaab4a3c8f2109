// Answers the web view's requests on the app scheme from the embedded documents.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/documents.hpp"

namespace velmora::host {

// Pages may carry these in their text; each occurrence is replaced by a fresh nonce that the
// page's policy then admits.
inline constexpr std::string_view kScriptNoncePlaceholder = "__VELMORA_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__VELMORA_STYLE_NONCE__";

struct DocumentResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Type included
  std::string body;
};

struct ServerOptions {
  std::string origin;                     // "velmora://localhost"
  std::string policy;                     // the configured security policy of pages
  std::function<std::uint64_t()> random;  // nonce source; the system's when empty
};

class DocumentServer {
 public:
  DocumentServer(const DocumentProvider& documents, ServerOptions options);
  // One request (the full address the web view asked for) in, one response out.
  DocumentResponse serve(std::string_view uri) const;

 private:
  const DocumentProvider& documents_;
  ServerOptions options_;
};

// The request address reduced to a document path without its leading "/" ("" for the root).
std::string request_path(std::string_view uri, std::string_view origin);

// The policy header of a page; nonce placeholders in `page_text` are replaced in place.
std::string page_policy(std::string_view configured, std::span<const PolicyHash> hashes,
                        std::string& page_text, const std::function<std::uint64_t()>& random);

// Content type by leading bytes (except for ".svg" keys), else by the key's extension.
std::string content_type(std::string_view key, std::string_view body);

// Invalid UTF-8 sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace velmora::host
