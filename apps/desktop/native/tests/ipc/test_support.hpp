// Shared pieces of the bridge tests: a private home folder, a router wired to a recording
// channel sink, and a blocking invoke.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/ipc/router.hpp"

namespace velmora::host::testing {

class RecordingSink final : public ChannelSink {
 public:
  struct Message {
    std::int64_t channel;
    nlohmann::json body;
    bool last;
  };
  void send(std::int64_t channel, nlohmann::json message, bool last) override;
  // Waits until the channel's last message arrived; returns every message of the channel.
  std::vector<nlohmann::json> wait_closed(std::int64_t channel);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Message> messages_;
};

// HOME and XDG_* point into a fresh temporary folder for the life of the fixture.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path root;
  std::filesystem::path home;
  std::filesystem::path app_data() const { return home / ".local/share/com.velmora.desktop"; }
  // A folder holding the test child under the side-car's file name "kopia".
  std::filesystem::path sidecar_dir() const { return root / "bin"; }
};

// A TempHome with a router that has the window-free plugins, recording its channels.
class RouterHome : public TempHome {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::shared_ptr<RecordingSink> sink;
  std::unique_ptr<Router> router;
};

// Invokes without waiting; the answer arrives in the returned future.
std::future<InvokeResult> invoke_async(Router& router, const std::string& key, nlohmann::json args);

RouterConfig test_config(const std::filesystem::path& sidecar_dir);
// Invokes and waits for the answer, until the test's deadline (see test_limit.hpp).
InvokeResult invoke_sync(Router& router, const std::string& key, nlohmann::json args,
                         bool local = true);

}  // namespace velmora::host::testing
