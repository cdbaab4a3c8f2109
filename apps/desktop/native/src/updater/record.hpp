// The update endpoint: its address, the record it answers, and which addresses the updater
// may talk to.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::updater {

// What the endpoint answers when a version is offered (JSON object):
// {"version", "url", "signature", "notes"?, "pub_date"?}.
struct UpdateRecord {
  std::string version;
  std::string url;        // where the new executable is downloaded from
  std::string signature;  // the text of its minisign signature file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};

std::expected<UpdateRecord, std::string> parse_update_record(std::string_view body);

// The endpoint template with {{target}}, {{arch}} and {{current_version}} filled in.
std::string endpoint_url(std::string_view templ, std::string_view target, std::string_view arch,
                         std::string_view current_version);

// The operating system and processor names the endpoint is asked for.
std::string_view this_target();
std::string_view this_arch();

// Plain http is accepted only where the build talks to the local development service: then its
// endpoint is itself plain http on the loopback interface.
enum class Transport { https_only, https_or_loopback_http };
Transport transport_for(std::string_view endpoint);

// Nothing when the updater may fetch `url`; else why not.
std::optional<std::string> refused_address(std::string_view url, Transport transport);

}  // namespace velmora::updater
