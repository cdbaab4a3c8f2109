/*
 * Reads the embedded documents, which are stored Brotli-compressed in a descriptor with a list
 * sorted by path and tables of policy hashes. lookup_document and all_documents decompress on
 * every call, and page_script_hashes gathers the hashes that a page's policy must admit.
 */
#include "host/documents.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace velmora::host {

// Decodes into a 64 KiB stack buffer, appending what each round produced, and loops while the
// decoder asks for more output space.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  std::string out;
  size_t avail_in = data.size();
  const std::uint8_t* next_in = data.data();
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  std::uint8_t chunk[64 * 1024];
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t avail_out = sizeof chunk;
    std::uint8_t* next_out = chunk;
    result =
        BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  // NEEDS_MORE_INPUT with nothing left means a truncated stream; bytes after the end are junk.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
  return out;
}

std::optional<std::string> DocumentProvider::lookup_document(std::string_view path) const {
  auto docs = descriptor_.documents;
  // A binary search, so the documents must be sorted by path; only an exact match counts.
  auto it = std::ranges::lower_bound(docs, path, {}, &EmbeddedDocument::path);
  if (it == docs.end() || it->path != path) return std::nullopt;
  return brotli_decompress(it->data);
}

std::vector<PolicyHash> DocumentProvider::page_script_hashes(std::string_view page) const {
  std::vector<PolicyHash> hashes(descriptor_.script_hashes.begin(),
                                 descriptor_.script_hashes.end());
  // The hashes shared by all pages come first, then those of every entry whose page equals the key
  // exactly, leading "/" included.
  for (const auto& entry : descriptor_.page_hashes) {
    if (entry.page == page) hashes.insert(hashes.end(), entry.hashes.begin(), entry.hashes.end());
  }
  return hashes;
}

std::vector<std::pair<std::string, std::string>> DocumentProvider::all_documents() const {
  std::vector<std::pair<std::string, std::string>> all;
  for (const auto& doc : descriptor_.documents) {
    // A document that fails to decompress is left out with no error.
    if (auto bytes = brotli_decompress(doc.data)) all.emplace_back(doc.path, std::move(*bytes));
  }
  return all;
}

}  // namespace velmora::host
