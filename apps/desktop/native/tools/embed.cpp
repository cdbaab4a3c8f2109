// Build-time tool: turns the interface build into C++ sources that the program links.
//
//   velmora-embed documents --dist DIR --out-cpp FILE --out-bin FILE --namespace NS
//                           --function NAME [--quality Q]
//   velmora-embed icon --png FILE --size N --out-cpp FILE --namespace NS --function NAME
//
// The document data goes into one binary file that the generated source pulls in with
// .incbin, which keeps compile times short however large the interface grows.
#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "velmora-embed: " << message << "\n";
  std::exit(1);
}

std::map<std::string, std::string> parse_options(int argc, char** argv, int first) {
  std::map<std::string, std::string> options;
  for (int i = first; i < argc; i += 2) {
    std::string name = argv[i];
    if (!name.starts_with("--") || i + 1 >= argc) fail("bad argument: " + name);
    options[name.substr(2)] = argv[i + 1];
  }
  return options;
}

std::string required(const std::map<std::string, std::string>& options, const std::string& name) {
  auto it = options.find(name);
  if (it == options.end() || it->second.empty()) fail("missing --" + name);
  return it->second;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes only when the content changed, so an unchanged interface recompiles nothing.
void write_if_changed(const fs::path& path, const std::string& content) {
  std::error_code ec;
  if (fs::exists(path, ec)) {
    if (read_file(path) == content) return;
  }
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) fail("cannot write " + path.string());
}

std::string policy_hash(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The text of every inline <script> element (one without a src attribute) of a page.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  const std::string text = lower(html);
  size_t at = 0;
  while ((at = text.find("<script", at)) != std::string::npos) {
    size_t p = at + 7;
    if (p < text.size() && !std::isspace(static_cast<unsigned char>(text[p])) && text[p] != '>' &&
        text[p] != '/') {
      at = p;
      continue;
    }
    // Attributes up to the end of the start tag, minding quoted values.
    bool has_src = false;
    while (p < text.size() && text[p] != '>') {
      while (p < text.size() &&
             (std::isspace(static_cast<unsigned char>(text[p])) || text[p] == '/'))
        ++p;
      size_t name_start = p;
      while (p < text.size() && !std::isspace(static_cast<unsigned char>(text[p])) &&
             text[p] != '=' && text[p] != '>' && text[p] != '/')
        ++p;
      if (text.substr(name_start, p - name_start) == "src") has_src = true;
      while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
      if (p < text.size() && text[p] == '=') {
        ++p;
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
        if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
          char quote = text[p];
          auto close = text.find(quote, p + 1);
          p = close == std::string::npos ? text.size() : close + 1;
        } else {
          while (p < text.size() && !std::isspace(static_cast<unsigned char>(text[p])) &&
                 text[p] != '>')
            ++p;
        }
      }
    }
    if (p >= text.size()) break;
    size_t body_start = p + 1;
    size_t end = text.find("</script", body_start);
    if (end == std::string::npos) break;
    if (!has_src) scripts.push_back(html.substr(body_start, end - body_start));
    at = end + 8;
  }
  return scripts;
}

std::string compress(const std::string& input, int quality) {
  size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const uint8_t*>(input.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    fail("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string cpp_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string symbol_for(const std::string& ns, const std::string& function) {
  std::string s = "velmora_embed_" + ns + "_" + function;
  std::ranges::replace(s, ':', '_');
  return s;
}

int embed_documents(const std::map<std::string, std::string>& options) {
  const fs::path dist = required(options, "dist");
  const fs::path out_cpp = required(options, "out-cpp");
  const fs::path out_bin = required(options, "out-bin");
  const std::string ns = required(options, "namespace");
  const std::string function = required(options, "function");
  const int quality = options.contains("quality") ? std::stoi(options.at("quality")) : 11;
  const bool allow_empty = options.contains("allow-empty") && options.at("allow-empty") == "1";

  struct File {
    std::string key;
    std::string bytes;
    size_t blob = 0;
  };
  std::vector<File> files;
  std::error_code ec;
  if (fs::is_directory(dist, ec)) {
    for (auto it = fs::recursive_directory_iterator(
             dist, fs::directory_options::follow_directory_symlink);
         it != fs::recursive_directory_iterator(); ++it) {
      if (!it->is_regular_file()) continue;
      auto rel = fs::relative(it->path(), dist).generic_string();
      files.push_back({"/" + rel, read_file(it->path())});
    }
  } else if (!allow_empty) {
    fail("interface build not found at " + dist.string() +
         "; run `npm run build -w @velmora/desktop` first");
  }
  if (files.empty() && !allow_empty) fail("interface build at " + dist.string() + " is empty");
  std::ranges::sort(files, {}, &File::key);

  // Identical documents share one compressed copy.
  std::map<std::string, size_t> unique_index;
  std::vector<const std::string*> uniques;
  for (auto& f : files) {
    auto [it, inserted] = unique_index.emplace(f.bytes, uniques.size());
    if (inserted) uniques.push_back(&it->first);
    f.blob = it->second;
  }
  std::vector<std::future<std::string>> jobs;
  for (const auto* bytes : uniques) {
    jobs.push_back(
        std::async(std::launch::async, [bytes, quality] { return compress(*bytes, quality); }));
  }
  std::string blob;
  std::vector<std::pair<size_t, size_t>> spans;  // offset, size per unique document
  for (auto& job : jobs) {
    auto data = job.get();
    spans.emplace_back(blob.size(), data.size());
    blob += data;
  }

  const std::string sym = symbol_for(ns, function);
  std::ostringstream cpp;
  const std::string bin_path = fs::absolute(out_bin).string();
  if (bin_path.find_first_of("\"\\\n") != std::string::npos)
    fail("unsupported build path " + bin_path);
  cpp << "// Generated by velmora-embed from " << dist.generic_string() << "; do not edit.\n"
      << "#include <cstdint>\n\n#include \"host/documents.hpp\"\n\n"
      << "__asm__(\".pushsection .rodata\\n\"\n"
      << "        \".balign 16\\n\"\n"
      << "        \".globl " << sym << "\\n\"\n"
      << "        \".hidden " << sym << "\\n\"\n"
      << "        \".type " << sym << ", @object\\n\"\n"
      << "        \"" << sym << ":\\n\"\n"
      << "        \".incbin \\\"" << bin_path << "\\\"\\n\"\n"
      << "        \".byte 0\\n\"\n"
      << "        \".size " << sym << ", . - " << sym << "\\n\"\n"
      << "        \".popsection\\n\");\n\n"
      << "extern \"C\" __attribute__((visibility(\"hidden\"))) const std::uint8_t " << sym
      << "[];\n\n"
      << "namespace {\n\nusing velmora::host::EmbeddedDocument;\nusing velmora::host::PageHashes;\n"
      << "using velmora::host::PolicyHash;\nconstexpr auto kScript = PolicyHash::Kind::script;\n\n";

  if (!files.empty()) {
    cpp << "const EmbeddedDocument kDocuments[] = {\n";
    for (const auto& f : files) {
      auto [offset, size] = spans[f.blob];
      cpp << "    {" << cpp_string(f.key) << ", {" << sym << " + " << offset << ", " << size
          << "}},\n";
    }
    cpp << "};\n\n";
  }

  std::vector<std::string> script_hashes;
  for (const auto& f : files) {
    if (f.key.ends_with(".js")) script_hashes.push_back(policy_hash(f.bytes));
  }
  if (!script_hashes.empty()) {
    cpp << "constexpr PolicyHash kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) cpp << "    {kScript, " << cpp_string(h) << "},\n";
    cpp << "};\n\n";
  }

  std::vector<std::pair<std::string, std::string>> pages;  // key, array name or empty
  size_t page_index = 0;
  for (const auto& f : files) {
    if (!f.key.ends_with(".html")) continue;
    auto scripts = inline_scripts(f.bytes);
    std::string array;
    if (!scripts.empty()) {
      array = "kPage" + std::to_string(page_index++);
      cpp << "constexpr PolicyHash " << array << "[] = {\n";
      for (const auto& s : scripts) cpp << "    {kScript, " << cpp_string(policy_hash(s)) << "},\n";
      cpp << "};\n\n";
    }
    pages.emplace_back(f.key, array);
  }
  if (!pages.empty()) {
    cpp << "const PageHashes kPages[] = {\n";
    for (const auto& [key, array] : pages) {
      cpp << "    {" << cpp_string(key) << ", " << (array.empty() ? "{}" : array) << "},\n";
    }
    cpp << "};\n\n";
  }
  cpp << "}  // namespace\n\nnamespace " << ns << " {\n\n"
      << "velmora::host::DocumentDescriptor " << function << "() {\n"
      << "  return {" << (files.empty() ? "{}" : "kDocuments") << ", "
      << (script_hashes.empty() ? "{}" : "kScriptHashes") << ", "
      << (pages.empty() ? "{}" : "kPages") << "};\n}\n\n}  // namespace " << ns << "\n";

  write_if_changed(out_bin, blob);
  write_if_changed(out_cpp, cpp.str());
  size_t plain = 0;
  for (const auto& f : files) plain += f.bytes.size();
  std::cout << "velmora-embed: " << files.size() << " documents, " << uniques.size() << " stored, "
            << plain << " bytes plain, " << blob.size() << " bytes compressed\n";
  return 0;
}

int embed_icon(const std::map<std::string, std::string>& options) {
  const std::string png = required(options, "png");
  const int size = std::stoi(required(options, "size"));
  const fs::path out_cpp = required(options, "out-cpp");
  const std::string ns = required(options, "namespace");
  const std::string function = required(options, "function");

  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file(png.c_str(), &error);
  if (!loaded) fail("cannot load " + png + ": " + (error ? error->message : "unknown error"));
  if (gdk_pixbuf_get_width(loaded) != size || gdk_pixbuf_get_height(loaded) != size) {
    fail(png + " is not " + std::to_string(size) + "x" + std::to_string(size));
  }
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  g_object_unref(loaded);
  if (gdk_pixbuf_get_bits_per_sample(rgba) != 8 || gdk_pixbuf_get_n_channels(rgba) != 4) {
    fail(png + " does not convert to 8-bit RGBA");
  }
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);

  std::ostringstream cpp;
  cpp << "// Generated by velmora-embed from " << png << "; do not edit.\n"
      << "#include <cstdint>\n#include <span>\n\nnamespace " << ns << " {\nnamespace {\n"
      << "constexpr std::uint8_t kPixels[" << size * size * 4 << "] = {";
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size * 4; ++x) {
      if (x % 16 == 0) cpp << "\n   ";
      cpp << ' ' << static_cast<int>(pixels[y * stride + x]) << ',';
    }
  }
  cpp << "\n};\n}  // namespace\n\nstd::span<const std::uint8_t> " << function
      << "() { return kPixels; }\n\n}  // namespace " << ns << "\n";
  g_object_unref(rgba);
  write_if_changed(out_cpp, cpp.str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) fail("libsodium failed to initialise");
  if (argc < 2) fail("usage: velmora-embed documents|icon --option value ...");
  std::string mode = argv[1];
  auto options = parse_options(argc, argv, 2);
  if (mode == "documents") return embed_documents(options);
  if (mode == "icon") return embed_icon(options);
  fail("unknown mode " + mode);
}
