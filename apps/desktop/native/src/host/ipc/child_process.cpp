/*
 * Starts a program through posix_spawn with standard input from /dev/null and its output and error
 * streams on two pipes, then hands the pipes' read ends to a detached thread. That thread polls
 * both pipes and passes each chunk to the data callback until both reach end of file, then reaps
 * the child with waitpid and reports through the exit callback. The callbacks run only on that
 * thread, while the caller gets the pid as soon as the spawn succeeds.
 */
#include "host/ipc/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

// The process's environment block, copied into the child's environment.
extern char** environ;

namespace velmora::host {

namespace {

// -1 marks a closed end; close_fd resets a descriptor to -1, so closing twice is harmless.
struct Pipe {
  int read = -1;
  int write = -1;
};

std::expected<Pipe, int> make_pipe() {
  int fds[2];
  // Close-on-exec keeps these ends out of every spawned program; the child receives its copies
  // through dup2, which clears the flag on the copy.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
  return Pipe{fds[0], fds[1]};
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Inherited variables whose name appears in extra are dropped and the extra values appended, so
// extra wins: PATH=/usr/bin with extra {PATH: /opt} leaves only PATH=/opt.
std::vector<std::string> child_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    const auto eq = entry.find('=');
    const auto name = entry.substr(0, eq);
    if (extra.contains(std::string(name))) continue;
    env.emplace_back(entry);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
  return env;
}

// Blocks until both streams end. A descriptor is retired on end of file or on a read error other
// than EINTR or EAGAIN; a poll failure other than EINTR reports once and stops reading both.
void read_until_eof(int out_fd, int err_fd, const ChildCallbacks& cb) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open_count = 2;
  char buf[16 * 1024];
  while (open_count > 0) {
    const int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      cb.error(std::string("failed to read child output: ") + std::strerror(errno));
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const auto got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        cb.data(i == 0 ? Stream::out : Stream::err,
                std::string_view(buf, static_cast<std::size_t>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of file is silent; only a real read error is reported.
        if (got < 0) cb.error(std::string("failed to read child output: ") + std::strerror(errno));
        fds[i].fd = -1;  // poll ignores negative descriptors
        --open_count;
      }
    }
  }
}

}  // namespace

// Names are checked before any pipe exists, so a refusal leaves nothing to close.
std::expected<pid_t, std::string> start_child(const ChildSpec& child, ChildCallbacks callbacks) {
  for (const auto& [k, _] : child.env) {
    if (k.empty() || k.find('=') != std::string::npos || k.find('\0') != std::string::npos) {
      return std::unexpected("invalid environment variable name: " + k);
    }
  }
  auto out = make_pipe();
  if (!out)
    return std::unexpected(std::string("failed to create pipe: ") + std::strerror(out.error()));
  auto err = make_pipe();
  if (!err) {
    // The first pipe is closed when the second cannot be made.
    close_fd(out->read);
    close_fd(out->write);
    return std::unexpected(std::string("failed to create pipe: ") + std::strerror(err.error()));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A child that reads its input sees end of file at once.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out->write, 1);
  posix_spawn_file_actions_adddup2(&actions, err->write, 2);
  // Descriptors this process holds without close-on-exec (some libraries open theirs that way)
  // must not reach the side-car: it would keep their pipes and sockets open for as long as it runs.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The child starts with default signal handling and an empty mask whatever this process uses.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_s;
  argv_s.push_back(child.program);
  argv_s.insert(argv_s.end(), child.args.begin(), child.args.end());
  std::vector<char*> argv;
  // The pointers refer into argv_s and env_s, which must outlive the posix_spawn call.
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto env_s = child_environment(child.env);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int rc =
      ::posix_spawn(&pid, child.program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The parent drops its write ends whether or not the spawn worked; while it held them, the
  // reader would never see end of file.
  close_fd(out->write);
  close_fd(err->write);
  if (rc != 0) {
    close_fd(out->read);
    close_fd(err->read);
    return std::unexpected("failed to run " + child.program + ": " + std::strerror(rc));
  }

  // The thread owns the read ends, the pid and the callbacks; being detached, nothing waits for
  // it.
  std::thread([pid, out_fd = out->read, err_fd = err->read, cb = std::move(callbacks)]() mutable {
    read_until_eof(out_fd, err_fd, cb);
    close_fd(out_fd);
    close_fd(err_fd);
    int status = 0;
    pid_t waited = -1;
    // Retried only when a signal interrupts the wait.
    do {
      waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    ChildExit exit;
    if (waited < 0) {
      // The status is lost (for example when SIGCHLD is ignored, the system reaps the child
      // itself): the outcome is unknown, and guessing 0 would make a failed run look fine.
      cb.error(std::string("failed to wait for the child: ") + std::strerror(errno));
    } else {
      // code is set only on a normal exit and signal only when a signal ended the child; after a
      // failed wait both stay empty.
      if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
    }
    // exit is always delivered, after any error.
    cb.exit(exit);
  }).detach();
  return pid;
}

}  // namespace velmora::host
