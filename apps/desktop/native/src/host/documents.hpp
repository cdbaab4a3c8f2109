// The interface's documents, compiled into the program as Brotli-compressed data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::host {

// One source for the page policy: "'sha256-…'" (53 characters for a SHA-256 digest).
struct PolicyHash {
  enum class Kind { script, style };
  Kind kind;
  std::string_view source;
};

struct EmbeddedDocument {
  std::string_view path;               // begins with "/"
  std::span<const std::uint8_t> data;  // Brotli stream; documents with equal bytes share it
};

struct PageHashes {
  std::string_view page;
  std::span<const PolicyHash> hashes;  // hashes of the page's inline scripts
};

// Produced by the build. `documents` is sorted by path (byte order): that order is the
// exact-lookup index.
struct DocumentDescriptor {
  std::span<const EmbeddedDocument> documents;
  std::span<const PolicyHash> script_hashes;  // one per script document, in table order
  std::span<const PageHashes> page_hashes;    // one per HTML page
};

// Read-only and safe to use from any thread; every lookup decompresses into a fresh buffer.
class DocumentProvider {
 public:
  explicit DocumentProvider(DocumentDescriptor descriptor) : descriptor_(descriptor) {}

  // The document's plain bytes; nothing when the path is not a key or the data is corrupt.
  std::optional<std::string> lookup_document(std::string_view path) const;
  // The global script hashes followed by the page's own inline-script hashes.
  std::vector<PolicyHash> page_script_hashes(std::string_view page) const;
  std::vector<std::pair<std::string, std::string>> all_documents() const;
  // Called once by the host before serving; nothing to prepare.
  void setup() const {}

  const DocumentDescriptor& descriptor() const { return descriptor_; }

 private:
  DocumentDescriptor descriptor_;
};

// Decompresses one Brotli stream; nothing when it is malformed or truncated.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data);

}  // namespace velmora::host
