#include "updater/record.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "updater/server_text.hpp"
#include "updater/version.hpp"

namespace velmora::updater {

namespace {

using json = nlohmann::json;
constexpr std::size_t kMaxVersionLength = 64;

struct UrlParts {
  std::string scheme;
  std::string host;
};

std::optional<UrlParts> split_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  UrlParts parts;
  for (auto [part, out] :
       {std::pair{CURLUPART_SCHEME, &parts.scheme}, {CURLUPART_HOST, &parts.host}}) {
    char* value = nullptr;
    if (curl_url_get(u.get(), part, &value, 0) != CURLUE_OK) return std::nullopt;
    *out = value;
    curl_free(value);
  }
  // curl answers the scheme in lower case; the host as written.
  for (char& c : parts.host) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return parts;
}

bool loopback_host(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr v4{};
  return ::inet_pton(AF_INET, std::string(host).c_str(), &v4) == 1 &&
         reinterpret_cast<const unsigned char*>(&v4)[0] == 127;
}

std::unexpected<std::string> invalid(std::string_view detail) {
  return std::unexpected("the update server's answer is not a valid update record (" +
                         std::string(detail) + ")");
}

}  // namespace

std::expected<UpdateRecord, std::string> parse_update_record(std::string_view body) {
  // A record is flat: anything nested deeper is refused before it is built.
  constexpr int kMaxDepth = 4;
  bool too_deep = false;
  json value = json::parse(
      body,
      [&](int depth, json::parse_event_t, json&) {
        if (depth > kMaxDepth) too_deep = true;
        return !too_deep;
      },
      false);
  if (too_deep) return invalid("nested too deeply");
  if (value.is_discarded()) return invalid("not JSON");
  if (!value.is_object()) return invalid("not a JSON object");

  UpdateRecord record;
  for (auto [name, out] : {std::pair{"version", &record.version},
                           {"url", &record.url},
                           {"signature", &record.signature}}) {
    auto it = value.find(name);
    if (it == value.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
      return invalid(std::string("`") + name + "` must be a non-empty text");
    *out = it->get<std::string>();
  }
  for (auto [name, out] : {std::pair{"notes", &record.notes}, {"pub_date", &record.pub_date}}) {
    auto it = value.find(name);
    if (it == value.end() || it->is_null()) continue;
    if (!it->is_string()) return invalid(std::string("`") + name + "` must be a text");
    *out = it->get<std::string>();
  }
  // The banner shows the version: a sensible one is short.
  if (record.version.size() > kMaxVersionLength)
    return invalid("`version` is longer than " + std::to_string(kMaxVersionLength) + " characters");
  if (!parse_version(record.version))
    return invalid("`version` \"" + server_text(record.version) + "\" is not a semantic version");
  return record;
}

std::string endpoint_url(std::string_view templ, std::string_view target, std::string_view arch,
                         std::string_view current_version) {
  std::string out(templ);
  for (auto [key, value] : {std::pair{std::string_view("{{target}}"), target},
                            {std::string_view("{{arch}}"), arch},
                            {std::string_view("{{current_version}}"), current_version}}) {
    for (auto at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
      out.replace(at, key.size(), value);
  }
  return out;
}

std::string_view this_target() { return "linux"; }

std::string_view this_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__arm__)
  return "armv7";
#elif defined(__i386__)
  return "i686";
#elif defined(__riscv) && __riscv_xlen == 64
  return "riscv64";
#else
  return "unknown";
#endif
}

Transport transport_for(std::string_view endpoint) {
  auto parts = split_url(endpoint);
  if (parts && parts->scheme == "http" && loopback_host(parts->host))
    return Transport::https_or_loopback_http;
  return Transport::https_only;
}

std::optional<std::string> refused_address(std::string_view url, Transport transport) {
  auto parts = split_url(url);
  if (!parts) return "not a valid address: " + server_text(url);
  if (parts->scheme == "https") return std::nullopt;
  if (parts->scheme == "http" && transport == Transport::https_or_loopback_http &&
      loopback_host(parts->host))
    return std::nullopt;
  return "the address must use https: " + server_text(url);
}

}  // namespace velmora::updater
