#include "lib/startup.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "log/log.hpp"

namespace velmora::lib {
namespace {

TEST(GlibLogBridge, RecordsPassTheSameFilter) {
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(log::install(log::Filter::from_env_value("warn,bridge=debug"), false, out));
  ASSERT_TRUE(install_glib_log_bridge());
  EXPECT_FALSE(install_glib_log_bridge());

  struct Case {
    const char* domain;
    GLogLevelFlags level;
    const char* message;
    const char* expected;  // the line's tail, or null when nothing is written
  };
  const Case cases[] = {
      {"bridge", G_LOG_LEVEL_DEBUG, "debug detail", "DEBUG bridge: debug detail\n"},
      {"bridge", G_LOG_LEVEL_MESSAGE, "a message", " INFO bridge: a message\n"},
      {"Gtk", G_LOG_LEVEL_INFO, "quiet", nullptr},
      {"Gtk", G_LOG_LEVEL_WARNING, "loud", " WARN Gtk: loud\n"},
      {"GLib-GObject", G_LOG_LEVEL_CRITICAL, "broken", "ERROR GLib-GObject: broken\n"},
      {nullptr, G_LOG_LEVEL_WARNING, "no domain", " WARN glib: no domain\n"},
  };
  for (const auto& c : cases) g_log(c.domain, c.level, "%s", c.message);

  std::fflush(out);
  std::rewind(out);
  std::string text;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
  int lines = 0;
  for (const auto& c : cases) {
    if (c.expected) {
      ++lines;
      EXPECT_NE(text.find(c.expected), std::string::npos) << c.message << "\n" << text;
    } else {
      EXPECT_EQ(text.find(c.message), std::string::npos) << text;
    }
  }
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), lines) << text;
}

// Forks a child that exits with 3 and waits for it: the exit code, or -errno when the wait fails.
int child_exit_code() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(3);
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) return -errno;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ChildSignal, AnInheritedIgnoredSigchldIsPutBackToDefault) {
  ASSERT_NE(std::signal(SIGCHLD, SIG_IGN), SIG_ERR);
  // What a program started with SIGCHLD ignored sees: its children are reaped behind its back.
  EXPECT_EQ(child_exit_code(), -ECHILD);
  restore_child_signal();
  EXPECT_EQ(child_exit_code(), 3);
  struct sigaction now {};
  ::sigaction(SIGCHLD, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

TEST(FatalHandlersDeathTest, UncaughtExceptionOnAnyThreadAborts) {
  EXPECT_DEATH(
      {
        install_fatal_handlers();
        std::thread([] { throw std::runtime_error("boom in a worker"); }).join();
      },
      "fatal error: boom in a worker");
}

}  // namespace
}  // namespace velmora::lib
