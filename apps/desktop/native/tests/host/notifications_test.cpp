/*
 * Tests the notification helpers: the origin check that decides which pages may notify, escaping
 * of a body for services that read markup, notice_text's removal of direction marks, controls and
 * terminal sequences and its cut at whole characters within a code-point limit, and FocusGate's
 * one admission per click. Tables of notice texts run twice, in the C locale and in a Turkish one,
 * so no result depends on locale case rules.
 */
#include "host/notifications.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "turkish_locale.hpp"

namespace velmora::host {
namespace {

TEST(Notifications, OnlyTheAppsOwnPagesMayNotify) {
  struct Case {
    const char* uri;
    const char* origin;
    bool allowed;
  };
  // The origin must match in scheme, host and port; a query or fragment right after the host still
  // matches, and an empty address or empty origin is never allowed.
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
  // Unescaped, the text passes unchanged; escaped, '<', '>' and '&' become entities while quotes
  // and non-ASCII letters stay.
  EXPECT_EQ(notification_body(text, false), text);
  EXPECT_EQ(
      notification_body(text, true),
      "Disk &lt;b&gt;dolu&lt;/b&gt; &amp; &lt;a href=\"https://x.example\"&gt;yedek&lt;/a&gt; "
      "ağaç");
  // An entity in the input is escaped again, so a service shows it as typed.
  EXPECT_EQ(notification_body("&amp;", true), "&amp;amp;") << "an entity stays literal text";
  EXPECT_EQ(notification_body("", true), "");
}

std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The name labels a failing case; part chooses the title or body rules and length limit.
struct NoticeCase {
  const char* name;
  std::string text;
  NoticePart part;
  std::string shown;
};

// The answers must not depend on the user's locale: every table runs in the C locale and in
// the Turkish one.
void expect_shown(std::span<const NoticeCase> cases) {
  auto check = [&] {
    for (const auto& c : cases) EXPECT_EQ(notice_text(c.text, c.part), c.shown) << c.name;
  };
  check();
  testing::TurkishLocale turkish;
  // Tags failures of the second pass with the locale, since both passes report the same case
  // names.
  SCOPED_TRACE("tr_TR.UTF-8");
  check();
}

TEST(Notifications, NoticeTextsLoseWhatCouldMakeThemReadOtherwise) {
  using enum NoticePart;
  using namespace std::string_literals;
  // Format characters and C0 and C1 controls go except line feeds; a body turns CRLF into LF and
  // U+2028/U+2029 into LF, a title drops line feeds and turns those separators into spaces; a tab
  // becomes a space; control sequences and strings ended by BEL or ST go whole; a string that
  // never ends loses only its introducer; invalid UTF-8 becomes U+FFFD.
  const NoticeCase cases[] = {
      {"plain Turkish text", "Yedekleme başarısız: İzmir şubesi", title,
       "Yedekleme başarısız: İzmir şubesi"},
      {"a right-to-left override in a file name", "Fatura\u202Efdp.exe", title, "Faturafdp.exe"},
      {"embeddings, isolates and marks",
       "a\u202Ab\u202Bc\u202Cd\u202De\u2066f\u2067g\u2068h\u2069i"
       "\u200Ej\u200Fk\u061Cl",
       body, "abcdefghijkl"},
      {"C0 controls, DEL and C1 controls",
       "a\0b\x01\x07\x08\r\x1F\x7F"
       "c\u0085\u0080d"s,
       body, "abcd"},
      {"a title loses its line feeds", "satır 1\nsatır 2", title, "satır 1satır 2"},
      {"a body keeps them", "satır 1\r\nsatır 2\n", body, "satır 1\nsatır 2\n"},
      {"a tab reads as a space", "satır\t2", body, "satır 2"},
      {"line and paragraph separators in a title", "satır 1\u2028satır 2\u2029son", title,
       "satır 1 satır 2 son"},
      {"line and paragraph separators in a body", "satır 1\u2028satır 2\u2029son", body,
       "satır 1\nsatır 2\nson"},
      {"colour and cursor sequences", "\x1B[1;31mKIRMIZI\x1B[0m \x1B[2J\x1B[?25lson", body,
       "KIRMIZI son"},
      {"8-bit control sequences, as code points and as UTF-8 bytes",
       "\u009B1;31mKIRMIZI\xC2\x9B"
       "0m son",
       body, "KIRMIZI son"},
      {"an 8-bit control sequence before text",
       "\xC2\x9B"
       "31mRED",
       title, "RED"},
      {"a window-title string ended by BEL and by ST",
       "a\x1B]0;sahte başlık\x07"
       "b\x1B]8;;https://x.example\x1B\\c",
       body, "abc"},
      {"8-bit strings ended by the 8-bit ST",
       "a\u009D0;sahte\u009Cb\u0090q\x07"
       "c\u009F\u009Cd",
       body, "abcd"},
      {"a string that never ends loses only its introducer", "Yedek \x1B]8;;x tamamlandı…", body,
       "Yedek 8;;x tamamlandı…"},
      {"the same in a title", "Yedek \x1B]8;;x tamamlandı…", title, "Yedek 8;;x tamamlandı…"},
      {"unterminated DCS, PM, APC and SOS strings, 7-bit and 8-bit",
       "a\x1BPq1b\x1B^2c\x1B_3d\x1BX4e\u00905f\u009E6g\u009F7h\u00988i", body,
       "aq1b2c3d4e5f6g7h8i"},
      {"an ended string, then one that never ends", "x\x1B]0;a\x07y\x1B]z", body, "xyz"},
      {"an unterminated string ahead of a colour sequence", "\x1B]0;ad \x1B[31mKIRMIZI", body,
       "0;ad KIRMIZI"},
      {"a character-set switch and a two-character escape",
       "a\x1B(Bb\x1B"
       "7c\x1B"
       "8",
       body, "abc"},
      {"an escape cut short", "metin\x1B[12", body, "metin"},
      {"an 8-bit control sequence cut short", "metin\u009B12", body, "metin"},
      {"a lone escape at the end", "metin\x1B", title, "metin"},
      {"invalid UTF-8 is replaced", "a\xC3(b\xF0\x9F", body, "a\uFFFD(b\uFFFD"},
      {"the NUL the page wrapper made visible stays", "before\\0after", title, "before\\0after"},
  };
  expect_shown(cases);
}

TEST(Notifications, NoticeTextsAreCutBetweenWholeCharactersWithAnEllipsis) {
  using enum NoticePart;
  const std::string flag = "\U0001F1F9\U0001F1F7";  // two regional indicators
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
  const std::string e_acute = "e\u0301";
  const std::string ellipsis = "\u2026";
  // Since a198 is 198 letters, kTitleCodePoints is 200: a flag of two code points after it would
  // need slots 199 and 200, but a cut keeps 199 for text and one for the ellipsis, so the flag
  // goes whole.
  const std::string a198 = repeat("a", kTitleCodePoints - 2);
  const NoticeCase cases[] = {
      // The cut leaves room for the "…": the result never exceeds the longest length.
      {"a title of the longest length is whole", repeat("a", kTitleCodePoints), title,
       repeat("a", kTitleCodePoints)},
      {"one code point more is cut", repeat("a", kTitleCodePoints + 1), title,
       repeat("a", kTitleCodePoints - 1) + ellipsis},
      {"a body of the longest length is whole", repeat("ş", kBodyCodePoints), body,
       repeat("ş", kBodyCodePoints)},
      {"a longer body is cut", repeat("ş", kBodyCodePoints + 1), body,
       repeat("ş", kBodyCodePoints - 1) + ellipsis},
      {"a flag across the cut goes whole", a198 + flag + flag, title, a198 + ellipsis},
      {"flags up to the cut stay pairs", "a" + repeat(flag, 150), title,
       "a" + repeat(flag, 99) + ellipsis},
      {"an accent across the cut goes with its letter", a198 + e_acute + "bc", title,
       a198 + ellipsis},
      {"an accented letter that fits stays whole", repeat("a", 197) + e_acute + "bc", title,
       repeat("a", 197) + e_acute + ellipsis},
      {"a family emoji across the cut goes whole", repeat("a", 195) + family + "b", title,
       repeat("a", 195) + ellipsis},
      {"a family emoji that fits stays whole", repeat("a", 192) + family + "bc", title,
       repeat("a", 192) + family + ellipsis},
      {"what is taken away does not count", repeat("\u202E\x1B[0m", 500) + repeat("ğ", 300), title,
       repeat("ğ", kTitleCodePoints - 1) + ellipsis},
      // A single character longer than a title cannot stay whole: cut at a code point.
      {"a letter under a thousand marks", "e" + repeat("\u0301", 1000), title,
       "e" + repeat("\u0301", kTitleCodePoints - 2) + ellipsis},
  };
  expect_shown(cases);
  // One code point of one, two, three and four bytes.
  for (const char* unit : {"a", "ş", "€", "😀"}) {
    const std::string_view u(unit);
    EXPECT_EQ(notice_text(repeat(u, 5000), title), repeat(u, kTitleCodePoints - 1) + ellipsis)
        << unit;
    EXPECT_EQ(notice_text(repeat(u, 5000), body), repeat(u, kBodyCodePoints - 1) + ellipsis)
        << unit;
  }
}

// Crafted page texts of a megabyte: each is read once (tools/bench_notice_text.cpp times them
// at 1 and 4 MiB), and each still gives its right answer.
TEST(Notifications, HugeCraftedNoticeTextsGiveTheirRightAnswer) {
  using enum NoticePart;
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string ellipsis = "\u2026";
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  // Each case must come out right however many introducers or marks precede the text; "one string
  // that never ends" keeps "8;;" and 196 x's, 3 + 196 + 1 = 200 with the ellipsis.
  const Case cases[] = {
      {"a megabyte of colour sequences, then text", repeat("\x1B[1;31m", kMiB / 7) + "son", "son"},
      {"a megabyte of string introducers that never end", repeat("\x1B]", kMiB / 2) + "son", "son"},
      {"the same in 8-bit form", repeat("\u009D", kMiB / 2) + "son", "son"},
      {"one string that never ends", "\x1B]8;;" + repeat("x", kMiB),
       "8;;" + repeat("x", kTitleCodePoints - 4) + ellipsis},
      {"strings that end only at the very end",
       repeat("\x1B]", kMiB / 2) + "\x07"
                                   "son",
       "son"},
      {"a megabyte of combining marks", "e" + repeat("\u0301", kMiB / 2),
       "e" + repeat("\u0301", kTitleCodePoints - 2) + ellipsis},
      {"a page's 10 MB title", std::string(10 * kMiB, 'x'),
       std::string(kTitleCodePoints - 1, 'x') + ellipsis},
  };
  for (const auto& c : cases) EXPECT_EQ(notice_text(c.text, title), c.shown) << c.name;
}

TEST(Notifications, FocusIsAdmittedOnceShortlyAfterAClick) {
  // An arbitrary start in microseconds, the unit of kWindowMicros.
  constexpr std::int64_t t0 = 1'000'000'000;
  FocusGate gate;
  EXPECT_FALSE(gate.admit(t0)) << "no click yet";

  gate.clicked(t0);
  // Admitted only strictly inside the window after a click, and only once per click.
  EXPECT_TRUE(gate.admit(t0 + FocusGate::kWindowMicros - 1));
  EXPECT_FALSE(gate.admit(t0 + FocusGate::kWindowMicros - 1)) << "one request per click";

  gate.clicked(t0);
  EXPECT_FALSE(gate.admit(t0 + FocusGate::kWindowMicros)) << "too late after the click";
  // A request at or past the window closes the gate, so even an in-window request after it is
  // refused until the next click.
  EXPECT_FALSE(gate.admit(t0 + 1)) << "a late request closes the gate";
}

}  // namespace
}  // namespace velmora::host
