#include "host/notifications.hpp"

#include <gtest/gtest.h>

namespace velmora::host {
namespace {

TEST(Notifications, OnlyTheAppsOwnPagesMayNotify) {
  struct Case {
    const char* uri;
    const char* origin;
    bool allowed;
  };
  const Case cases[] = {
      {"velmora://localhost/index.html", "velmora://localhost", true},
      {"velmora://localhost", "velmora://localhost", true},
      {"velmora://localhost?x=1", "velmora://localhost", true},
      {"velmora://localhost#top", "velmora://localhost", true},
      {"http://127.0.0.1:1420/", "http://127.0.0.1:1420", true},
      // Look-alike hosts and ports are other origins.
      {"velmora://localhost.evil.example/index.html", "velmora://localhost", false},
      {"velmora://localhostx/", "velmora://localhost", false},
      {"velmora://localhost:8080/", "velmora://localhost", false},
      {"http://127.0.0.1:14200/", "http://127.0.0.1:1420", false},
      {"https://velmora.example/velmora://localhost/", "velmora://localhost", false},
      {"about:blank", "velmora://localhost", false},
      {"", "velmora://localhost", false},
      {"velmora://localhost/index.html", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_notify(c.uri, c.origin), c.allowed) << c.uri << " against " << c.origin;
  }
}

TEST(Notifications, TheBodyIsEscapedForServicesThatReadMarkup) {
  const std::string text = "Disk <b>dolu</b> & <a href=\"https://x.example\">yedek</a> ağaç";
  EXPECT_EQ(notification_body(text, false), text);
  EXPECT_EQ(
      notification_body(text, true),
      "Disk &lt;b&gt;dolu&lt;/b&gt; &amp; &lt;a href=\"https://x.example\"&gt;yedek&lt;/a&gt; "
      "ağaç");
  EXPECT_EQ(notification_body("&amp;", true), "&amp;amp;") << "an entity stays literal text";
  EXPECT_EQ(notification_body("", true), "");
}

TEST(Notifications, FocusIsAdmittedOnceShortlyAfterAClick) {
  constexpr std::int64_t t0 = 1'000'000'000;
  FocusGate gate;
  EXPECT_FALSE(gate.admit(t0)) << "no click yet";

  gate.clicked(t0);
  EXPECT_TRUE(gate.admit(t0 + FocusGate::kWindowMicros - 1));
  EXPECT_FALSE(gate.admit(t0 + FocusGate::kWindowMicros - 1)) << "one request per click";

  gate.clicked(t0);
  EXPECT_FALSE(gate.admit(t0 + FocusGate::kWindowMicros)) << "too late after the click";
  EXPECT_FALSE(gate.admit(t0 + 1)) << "a late request closes the gate";
}

}  // namespace
}  // namespace velmora::host
