// What a signature says about the release it signs. The trusted comment (covered by the
// signature) reads "version=<semantic version> platform=<os> arch=<processor>", so a genuine
// file cannot be offered as another version (an older one replayed as new) or for another
// computer.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace velmora::updater {

struct ReleaseClaims {
  std::string version;
  std::string platform;
  std::string arch;
};

// The trusted comment of a release: fields separated by blanks, each name=value; the three
// names above appear once each; other fields are ignored.
std::expected<ReleaseClaims, std::string> parse_release_claims(std::string_view trusted_comment);

// The trusted comment the signer writes.
std::string release_comment(std::string_view version, std::string_view platform,
                            std::string_view arch);

struct ReleaseWanted {
  std::string_view offered_version;  // what the update record claims
  std::string_view current_version;  // the running program's
  std::string_view platform;         // this build's
  std::string_view arch;
};

// Nothing wrong when the signed release is the offered version, newer than the running one, for
// this platform and architecture; else why not.
std::expected<void, std::string> check_release(std::string_view trusted_comment,
                                               const ReleaseWanted& wanted);

}  // namespace velmora::updater
