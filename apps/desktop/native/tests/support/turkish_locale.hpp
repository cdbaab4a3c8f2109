// Runs a test in the locale most of our users have: the toolkit's set-up adopts it for the
// whole process, so parsers must give the same answers there. Bootstrap generates the locale;
// a machine without it fails the test instead of skipping it.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace velmora::testing {

class TurkishLocale {
 public:
  TurkishLocale() {
    const char* before = std::setlocale(LC_ALL, nullptr);
    previous_ = before ? before : "C";
    active_ = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
    EXPECT_TRUE(active_) << "the tr_TR.UTF-8 locale is missing (scripts/bootstrap makes it)";
  }
  ~TurkishLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  TurkishLocale(const TurkishLocale&) = delete;
  TurkishLocale& operator=(const TurkishLocale&) = delete;
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

}  // namespace velmora::testing
