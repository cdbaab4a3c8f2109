// Serving speed of the embedded documents: every request decompresses, so this is the cost
// the web view pays per script load. Prints figures; judges nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/config.hpp"
#include "host/document_server.hpp"
#include "host/embedded.hpp"

int main(int argc, char** argv) {
  using namespace velmora::host;
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
  DocumentProvider provider(embedded_documents());
  DocumentServer server(provider, ServerOptions{.origin = std::string(kAppOrigin),
                                                .policy = security_policy(""),
                                                .random = {}});
  std::string largest;
  size_t largest_size = 0, plain = 0, stored = 0;
  std::vector<const std::uint8_t*> seen;
  for (const auto& doc : provider.descriptor().documents) {
    auto bytes = provider.lookup_document(doc.path);
    if (!bytes) continue;
    plain += bytes->size();
    if (std::ranges::find(seen, doc.data.data()) == seen.end()) {
      seen.push_back(doc.data.data());
      stored += doc.data.size();
    }
    if (doc.path.ends_with(".js") && bytes->size() > largest_size) {
      largest_size = bytes->size();
      largest = doc.path;
    }
  }
  std::printf("documents: %zu, %zu bytes plain, %zu bytes stored (%.1f %%)\n",
              provider.descriptor().documents.size(), plain, stored,
              plain ? 100.0 * static_cast<double>(stored) / static_cast<double>(plain) : 0.0);
  if (largest.empty()) {
    std::printf("no script document to serve\n");
    return 0;
  }
  const std::string uri = std::string(kAppOrigin) + largest;
  auto start = std::chrono::steady_clock::now();
  size_t served = 0;
  for (int i = 0; i < rounds; ++i) served += server.serve(uri).body.size();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "largest script %s: %zu bytes, %d requests in %.3f s: %.1f MB/s, %.2f ms per request\n",
      largest.c_str(), largest_size, rounds, seconds, static_cast<double>(served) / seconds / 1e6,
      seconds * 1000.0 / rounds);
  return 0;
}
