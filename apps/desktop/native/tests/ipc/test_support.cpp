#include "test_support.hpp"

#include <cstdlib>
#include <future>

#include "test_limit.hpp"

namespace velmora::host::testing {

void RecordingSink::send(std::int64_t channel, nlohmann::json message, bool last) {
  std::lock_guard lock(mutex_);
  messages_.push_back({channel, std::move(message), last});
  cv_.notify_all();
}

std::vector<nlohmann::json> RecordingSink::wait_closed(std::int64_t channel) {
  std::unique_lock lock(mutex_);
  const bool closed = cv_.wait_until(lock, velmora::testing::test_deadline(), [&] {
    for (const auto& m : messages_) {
      if (m.channel == channel && m.last) return true;
    }
    return false;
  });
  EXPECT_TRUE(closed) << "channel " << channel << " was never closed";
  std::vector<nlohmann::json> out;
  for (const auto& m : messages_) {
    if (m.channel == channel) out.push_back(m.body);
  }
  return out;
}

void TempHome::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-ipc-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  root = pattern;
  home = root / "home";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(sidecar_dir());
  std::filesystem::create_symlink(VELMORA_IPC_TEST_CHILD, sidecar_dir() / "kopia");
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("XDG_CACHE_HOME");
}

void TempHome::TearDown() {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

void RouterHome::SetUp() {
  TempHome::SetUp();
  sink = std::make_shared<RecordingSink>();
  router = std::make_unique<Router>(test_config(sidecar_dir()), sink);
  register_core_plugins(*router);
}

void RouterHome::TearDown() {
  router.reset();
  TempHome::TearDown();
}

std::future<InvokeResult> invoke_async(Router& router, const std::string& key,
                                       nlohmann::json args) {
  auto promise = std::make_shared<std::promise<InvokeResult>>();
  auto future = promise->get_future();
  router.invoke(key, std::move(args), Caller{"main", true},
                [promise](InvokeResult r) { promise->set_value(std::move(r)); });
  return future;
}

RouterConfig test_config(const std::filesystem::path& sidecar_dir) {
  RouterConfig c;
  c.identifier = "com.velmora.desktop";
  c.version = "0.1.0";
  c.plugin_settings = {{"shell", {{"open", false}}}};
  c.sidecars = {"binaries/kopia"};
  c.sidecar_dir = sidecar_dir.string();
  return c;
}

InvokeResult invoke_sync(Router& router, const std::string& key, nlohmann::json args, bool local) {
  auto promise = std::make_shared<std::promise<InvokeResult>>();
  auto future = promise->get_future();
  router.invoke(key, std::move(args), Caller{"main", local},
                [promise](InvokeResult r) { promise->set_value(std::move(r)); });
  if (future.wait_until(velmora::testing::test_deadline()) != std::future_status::ready) {
    ADD_FAILURE() << key << " never answered";
    return std::unexpected(std::string("timeout"));
  }
  return future.get();
}

}  // namespace velmora::host::testing
