// Child program for the side-car tests. Modes:
//   lines          two stdout lines, one stderr line, then an unterminated stdout piece
//   many N         N numbered stdout lines
//   exit N         exits with code N
//   env NAME       prints the value of NAME
//   args A...      prints each argument on its own line
//   kill           ends itself with SIGKILL after one line
//   fds            prints the number of each open descriptor, one per line
#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const char* mode = argv[1];
  if (!std::strcmp(mode, "lines")) {
    std::fputs("first\nsecond\n", stdout);
    std::fflush(stdout);
    std::fputs("warn one\n", stderr);
    std::fflush(stderr);
    std::fputs("tail", stdout);
    return 0;
  }
  if (!std::strcmp(mode, "many") && argc > 2) {
    const int n = std::atoi(argv[2]);
    for (int i = 0; i < n; ++i) std::printf("line %d\n", i);
    return 0;
  }
  if (!std::strcmp(mode, "exit") && argc > 2) {
    std::fputs("bye\n", stdout);
    return std::atoi(argv[2]);
  }
  if (!std::strcmp(mode, "env") && argc > 2) {
    const char* v = std::getenv(argv[2]);
    std::printf("%s\n", v ? v : "(unset)");
    return 0;
  }
  if (!std::strcmp(mode, "args")) {
    for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
    return 0;
  }
  if (!std::strcmp(mode, "fds")) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return 65;
    const int own = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      if (std::atoi(entry->d_name) == own) continue;
      std::printf("%s\n", entry->d_name);
    }
    ::closedir(dir);
    return 0;
  }
  if (!std::strcmp(mode, "kill")) {
    std::fputs("before\n", stdout);
    std::fflush(stdout);
    ::raise(SIGKILL);
  }
  return 64;
}
