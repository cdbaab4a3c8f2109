// Ending and relaunching the program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/ipc/args.hpp"
#include "host/ipc/gtk/plugins.hpp"
#include "log/log.hpp"
#include "updater/install.hpp"

extern char** environ;

namespace velmora::host {

namespace {

constexpr std::string_view kTarget = "velmora_desktop_lib::host::process";

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  std::string current;
  for (char c : all) {
    if (c == '\0') {
      out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

void register_process_plugin(Router& router) {
  using W = Router::Where;
  router.add(
      "plugin:process|exit",
      [](Router::Call& c) {
        const auto* code = args::find(c.args, "code");
        const int status = code && code->is_number_integer() ? code->get<int>() : 0;
        log::info(kTarget, "exit requested by the interface", {{"code", std::to_string(status)}});
        std::fflush(nullptr);
        // Like closing the last window: nothing more is written on the way out.
        std::_Exit(status);
      },
      W::caller_thread);

  router.add(
      "plugin:process|restart",
      [](Router::Call& c) {
        // The path the program was started from: after an update has been renamed over it,
        // /proc/self/exe names the old, deleted file, and the new one must start.
        const std::string& exe = updater::launch_path();
        if (exe.empty()) throw ArgError("failed to restart: the program's path is unknown");
        auto arguments = own_arguments();
        if (arguments.empty()) arguments.push_back(exe);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        log::info(kTarget, "restarting");
        std::fflush(nullptr);
        // Same executable, same arguments, same environment.
        ::execve(exe.c_str(), argv.data(), environ);
        c.respond(std::unexpected(std::string("failed to restart: ") + std::strerror(errno)));
      },
      W::caller_thread);
}

}  // namespace velmora::host
