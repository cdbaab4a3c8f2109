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

TEST(Notifications, NoticeTextsLoseWhatCouldMakeThemReadOtherwise) {
  using enum NoticePart;
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string text;
    NoticePart part;
    std::string shown;
  };
  const Case cases[] = {
      {"plain Turkish text", "Yedekleme başarısız: İzmir şubesi", title,
       "Yedekleme başarısız: İzmir şubesi"},
      {"a right-to-left override in a file name", "Fatura\u202Efdp.exe", title, "Faturafdp.exe"},
      {"embeddings, isolates and marks",
       "a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i"
       "\u200Ej\u200Fk\u061Cl",
       body, "abcdefghijkl"},
      {"C0 controls, DEL and C1 controls",
       "a\0b\x01\x07\x08\t\r\x1F\x7F"
       "c\u0085\u009Bd"s,
       body, "abcd"},
      {"a title loses its line feeds", "satır 1\nsatır 2", title, "satır 1satır 2"},
      {"a body keeps them", "satır 1\r\nsatır 2\n", body, "satır 1\nsatır 2\n"},
      {"colour and cursor sequences", "\x1B[1;31mKIRMIZI\x1B[0m \x1B[2J\x1B[?25lson", body,
       "KIRMIZI son"},
      {"a window-title string ended by BEL and by ST",
       "a\x1B]0;sahte başlık\x07"
       "b\x1B]8;;https://x.example\x1B\\c",
       body, "abc"},
      {"a character-set switch and a two-character escape",
       "a\x1B(Bb\x1B"
       "7c\x1B"
       "8",
       body, "abc"},
      {"an escape cut short", "metin\x1B[12", body, "metin"},
      {"a lone escape at the end", "metin\x1B", title, "metin"},
      {"invalid UTF-8 is replaced", "a\xC3(b\xF0\x9F", body, "a\uFFFD(b\uFFFD"},
      {"the NUL the page wrapper made visible stays", "before\\0after", title, "before\\0after"},
  };
  for (const auto& c : cases) EXPECT_EQ(notice_text(c.text, c.part), c.shown) << c.name;
}

TEST(Notifications, NoticeTextsAreCutAtWholeCodePoints) {
  auto repeat = [](std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
  };
  // One code point of one, two, three and four bytes.
  for (const char* unit : {"a", "ş", "€", "😀"}) {
    const std::string_view u(unit);
    EXPECT_EQ(notice_text(repeat(u, 5000), NoticePart::title), repeat(u, kTitleCodePoints)) << unit;
    EXPECT_EQ(notice_text(repeat(u, 5000), NoticePart::body), repeat(u, kBodyCodePoints)) << unit;
    EXPECT_EQ(notice_text(repeat(u, kTitleCodePoints), NoticePart::title),
              repeat(u, kTitleCodePoints))
        << "a title of the longest length is whole";
  }
  // What is taken away does not count towards the length.
  EXPECT_EQ(notice_text(repeat("\u202E\x1B[0m", 500) + repeat("ğ", 300), NoticePart::title),
            repeat("ğ", kTitleCodePoints));
  // A page's 10 MB title reaches the desktop as its first 200 characters.
  const std::string huge(10 * 1024 * 1024, 'x');
  EXPECT_EQ(notice_text(huge, NoticePart::title).size(), kTitleCodePoints);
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
