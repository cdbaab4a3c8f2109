#include "updater/release.hpp"

#include <gtest/gtest.h>

#include "updater/record.hpp"

namespace velmora::updater {
namespace {

TEST(SignedRelease, TheTrustedCommentMustNameTheOfferedNewerReleaseForThisComputer) {
  const std::string arch(this_arch());
  const ReleaseWanted wanted{.offered_version = "0.3.0",
                             .current_version = "0.2.0",
                             .platform = "linux",
                             .arch = this_arch()};
  struct Case {
    std::string comment;
    std::string error;  // a part of the expected error; empty when accepted
  };
  const Case cases[] = {
      {"version=0.3.0 platform=linux arch=" + arch, ""},
      {"version=0.3.0\tplatform=linux  arch=" + arch + " timestamp=1767225600", ""},
      {"arch=" + arch + " platform=linux version=0.3.0", ""},
      // The form minisign writes by default: nothing about the release.
      {"timestamp:1767225600\tfile:velmora-desktop\thashed", "does not name the release"},
      {"", "no `version`"},
      {"platform=linux arch=" + arch, "no `version`"},
      {"version=0.3.0 arch=" + arch, "no `platform`"},
      {"version=0.3.0 platform=linux", "no `arch`"},
      {"version= platform=linux arch=" + arch, "no `version`"},
      {"version=0.3.0 version=0.1.0 platform=linux arch=" + arch, "`version` appears twice"},
      // A genuine older release offered as a newer one.
      {"version=0.1.0 platform=linux arch=" + arch,
       "signed as version 0.1.0, but offered as version 0.3.0"},
      {"version=0.3.1 platform=linux arch=" + arch,
       "signed as version 0.3.1, but offered as version 0.3.0"},
      {"version=three platform=linux arch=" + arch, "\"three\" is not a semantic version"},
      {"version=0.3.0 platform=windows arch=" + arch,
       "signed for the platform \"windows\", not for linux"},
      {"version=0.3.0 platform=linux arch=sparc64",
       "signed for the architecture \"sparc64\", not for " + arch},
      {"version=0.3.0 platform=linux arch=" + std::string(300, 'a'),
       "\"" + std::string(200, 'a') + "…\", not for"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    auto result = check_release(c.comment, wanted);
    if (c.error.empty()) {
      EXPECT_TRUE(result.has_value()) << result.error();
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    }
  }

  // Offered and signed alike, but not newer than what runs.
  for (const char* version : {"0.2.0", "0.1.9", "0.2.0-rc.1"}) {
    SCOPED_TRACE(version);
    auto result = check_release(release_comment(version, "linux", this_arch()),
                                {.offered_version = version,
                                 .current_version = "0.2.0",
                                 .platform = "linux",
                                 .arch = this_arch()});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("is not newer than the running version 0.2.0"),
              std::string::npos)
        << result.error();
  }
}

TEST(SignedRelease, TheSignersFormIsTheOneRead) {
  EXPECT_EQ(release_comment("0.2.0", "linux", "x86_64"), "version=0.2.0 platform=linux arch=x86_64");
  auto claims = parse_release_claims(release_comment("1.2.3-rc.1+7", "linux", "aarch64"));
  ASSERT_TRUE(claims) << claims.error();
  EXPECT_EQ(claims->version, "1.2.3-rc.1+7");
  EXPECT_EQ(claims->platform, "linux");
  EXPECT_EQ(claims->arch, "aarch64");
}

}  // namespace
}  // namespace velmora::updater
