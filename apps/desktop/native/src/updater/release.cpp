#include "updater/release.hpp"

#include <optional>

#include "updater/server_text.hpp"
#include "updater/version.hpp"

namespace velmora::updater {

namespace {

std::unexpected<std::string> lacking(std::string_view why) {
  return std::unexpected("the signature does not name the release it signs (" + std::string(why) +
                         "; its trusted comment must read "
                         "\"version=<version> platform=<platform> arch=<architecture>\")");
}

}  // namespace

std::expected<ReleaseClaims, std::string> parse_release_claims(std::string_view comment) {
  std::optional<std::string> version, platform, arch;
  while (!comment.empty()) {
    const auto start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    const auto end = comment.find_first_of(" \t");
    const auto field = comment.substr(0, end);
    comment.remove_prefix(field.size());
    const auto eq = field.find('=');
    if (eq == std::string_view::npos) continue;  // not a field of ours (a free-text word)
    const auto name = field.substr(0, eq);
    std::optional<std::string>* slot = name == "version"    ? &version
                                       : name == "platform" ? &platform
                                       : name == "arch"     ? &arch
                                                            : nullptr;
    if (!slot) continue;
    if (*slot) return lacking("`" + std::string(name) + "` appears twice");
    *slot = std::string(field.substr(eq + 1));
  }
  for (auto [name, value] : {std::pair{"version", &version}, {"platform", &platform},
                             {"arch", &arch}}) {
    if (!*value || (*value)->empty()) return lacking(std::string("no `") + name + "`");
  }
  return ReleaseClaims{.version = *version, .platform = *platform, .arch = *arch};
}

std::string release_comment(std::string_view version, std::string_view platform,
                            std::string_view arch) {
  return "version=" + std::string(version) + " platform=" + std::string(platform) +
         " arch=" + std::string(arch);
}

std::expected<void, std::string> check_release(std::string_view trusted_comment,
                                               const ReleaseWanted& wanted) {
  auto claims = parse_release_claims(trusted_comment);
  if (!claims) return std::unexpected(claims.error());
  if (claims->platform != wanted.platform) {
    return std::unexpected("the update is signed for the platform \"" +
                           server_text(claims->platform) + "\", not for " +
                           std::string(wanted.platform));
  }
  if (claims->arch != wanted.arch) {
    return std::unexpected("the update is signed for the architecture \"" +
                           server_text(claims->arch) + "\", not for " + std::string(wanted.arch));
  }
  const auto signed_version = parse_version(claims->version);
  if (!signed_version) {
    return std::unexpected("the signed version \"" + server_text(claims->version) +
                           "\" is not a semantic version");
  }
  const auto offered = parse_version(wanted.offered_version);
  if (!offered || compare(*signed_version, *offered) != 0) {
    return std::unexpected("the update is signed as version " + server_text(claims->version) +
                           ", but offered as version " + server_text(wanted.offered_version));
  }
  const auto current = parse_version(wanted.current_version);
  if (!current || compare(*signed_version, *current) <= 0) {
    return std::unexpected("the signed version " + server_text(claims->version) +
                           " is not newer than the running version " +
                           std::string(wanted.current_version));
  }
  return {};
}

}  // namespace velmora::updater
