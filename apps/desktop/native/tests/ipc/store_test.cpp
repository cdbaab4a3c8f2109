// Key-value stores on disk: persistence across restarts, atomic saves, corrupt files, the
// temporary files of killed saves.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <iterator>

#include "files.hpp"
#include "test_support.hpp"

namespace velmora::host::testing {
namespace {

using json = nlohmann::json;

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StoreTest : public TempHome {
 protected:
  std::unique_ptr<Router> start() {
    auto r =
        std::make_unique<Router>(test_config(sidecar_dir()), std::make_shared<RecordingSink>());
    register_core_plugins(*r);
    return r;
  }
  json call(Router& r, const char* key, json args) {
    auto result = invoke_sync(r, key, std::move(args));
    EXPECT_TRUE(result.has_value()) << key << ": " << (result ? "" : result.error());
    return result ? result->json() : json();
  }
};

TEST_F(StoreTest, SavedValuesSurviveARestartAndUnsavedOnesDoNot) {
  {
    auto router = start();
    const auto rid = call(*router, "plugin:store|load", {{"path", "velmora.settings.json"}});
    EXPECT_EQ(call(*router, "plugin:store|get", {{"rid", rid}, {"key", "locale"}}),
              json::array({nullptr, false}));
    call(*router, "plugin:store|set", {{"rid", rid}, {"key", "locale"}, {"value", "en"}});
    call(*router, "plugin:store|set",
         {{"rid", rid}, {"key", "nested"}, {"value", {{"a", {1, 2}}}}});
    call(*router, "plugin:store|save", {{"rid", rid}});
    call(*router, "plugin:store|set", {{"rid", rid}, {"key", "unsaved"}, {"value", true}});
    // A second load of the same file shares the open store.
    EXPECT_EQ(call(*router, "plugin:store|load", {{"path", "velmora.settings.json"}}), rid);
  }
  const auto file = app_data() / "velmora.settings.json";
  ASSERT_TRUE(std::filesystem::exists(file));
  // Written without indentation, and no temporary file is left beside it.
  EXPECT_EQ(read(file), R"({"locale":"en","nested":{"a":[1,2]}})");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app_data()),
                          std::filesystem::directory_iterator()),
            1);

  auto router = start();
  const auto rid = call(*router, "plugin:store|load", {{"path", "velmora.settings.json"}});
  EXPECT_EQ(call(*router, "plugin:store|get", {{"rid", rid}, {"key", "locale"}}),
            json::array({"en", true}));
  EXPECT_EQ(call(*router, "plugin:store|has", {{"rid", rid}, {"key", "unsaved"}}), false);
  EXPECT_EQ(call(*router, "plugin:store|delete", {{"rid", rid}, {"key", "locale"}}), true);
  EXPECT_EQ(call(*router, "plugin:store|delete", {{"rid", rid}, {"key", "locale"}}), false);
  EXPECT_EQ(call(*router, "plugin:store|keys", {{"rid", rid}}), json::array({"nested"}));
  EXPECT_EQ(call(*router, "plugin:store|length", {{"rid", rid}}), 1);
}

TEST_F(StoreTest, CorruptFileIsAnErrorAndStaysAsItWas) {
  std::filesystem::create_directories(app_data());
  const auto file = app_data() / "velmora.json";
  const std::string corrupt = "{\"repoConfigFile.a\": \"/x\",";  // cut off mid-write
  std::ofstream(file, std::ios::binary) << corrupt;

  auto router = start();
  auto r = invoke_sync(*router, "plugin:store|load", {{"path", "velmora.json"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "store file " + file.string() + " is not valid JSON");
  EXPECT_EQ(read(file), corrupt);

  std::ofstream(file, std::ios::binary | std::ios::trunc) << "[1,2]";
  r = invoke_sync(*router, "plugin:store|load", {{"path", "velmora.json"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "store file " + file.string() + " does not hold a JSON object");
  EXPECT_EQ(read(file), "[1,2]");
}

TEST_F(StoreTest, CallsOnOneStoreApplyInTheOrderSent) {
  auto router = start();
  const auto rid = call(*router, "plugin:store|load", {{"path", "order.json"}});
  // Fire without waiting: the store must apply them one after another as sent.
  std::vector<std::future<InvokeResult>> done;
  auto fire = [&](const char* key, json args) {
    done.push_back(invoke_async(*router, key, std::move(args)));
  };
  for (int i = 0; i < 200; ++i)
    fire("plugin:store|set", {{"rid", rid}, {"key", "n"}, {"value", i}});
  fire("plugin:store|save", {{"rid", rid}});
  fire("plugin:store|delete", {{"rid", rid}, {"key", "n"}});
  for (auto& f : done) ASSERT_TRUE(f.get().has_value());
  EXPECT_EQ(json::parse(read(app_data() / "order.json")), (json{{"n", 199}}));
  EXPECT_EQ(call(*router, "plugin:store|has", {{"rid", rid}, {"key", "n"}}), false);
}

TEST_F(StoreTest, AFileNestedTooDeeplyIsRefusedWhenLoaded) {
  std::filesystem::create_directories(app_data());
  const auto file = app_data() / "deep.json";
  std::ofstream(file, std::ios::binary)
      << R"({"a":)" << std::string(100'000, '[') << std::string(100'000, ']') << "}";
  auto router = start();
  auto r = invoke_sync(*router, "plugin:store|load", {{"path", "deep.json"}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "store file " + file.string() + " is nested more than 512 levels deep");
}

TEST_F(StoreTest, TwoHandlesOfOneFileSaveSideBySide) {
  // Saves still queued on a closed handle run while the reloaded handle saves the same file.
  auto router = start();
  std::vector<std::future<InvokeResult>> done;
  auto fire = [&](const char* key, json args) {
    done.push_back(invoke_async(*router, key, std::move(args)));
  };
  json rid = call(*router, "plugin:store|load", {{"path", "velmora.json"}});
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 25; ++i) {
      fire("plugin:store|set", {{"rid", rid}, {"key", "n"}, {"value", i}});
      fire("plugin:store|save", {{"rid", rid}});
    }
    call(*router, "plugin:resources|close", {{"rid", rid}});
    const json next = call(*router, "plugin:store|load", {{"path", "velmora.json"}});
    ASSERT_NE(next, rid);
    rid = next;
  }
  for (auto& f : done) {
    auto r = f.get();
    EXPECT_TRUE(r.has_value()) << r.error();
  }
  EXPECT_TRUE(json::parse(read(app_data() / "velmora.json")).contains("n"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(app_data()),
                          std::filesystem::directory_iterator()),
            1);
}

// A save killed before its rename leaves its temporary file beside the store; loading the store
// removes those, but not the one a save still running holds, nor anything else.
TEST_F(StoreTest, LoadingRemovesTemporaryFilesOfKilledSavesOnly) {
  namespace fs = std::filesystem;
  fs::create_directories(app_data() / ".velmora.json.Dir123");
  std::ofstream(app_data() / "velmora.json") << R"({"a":1})";
  std::ofstream(root / "outside") << "kept";
  fs::create_symlink(root / "outside", app_data() / ".velmora.json.Lnk123");
  const char* left_over[] = {".velmora.json.Ab12Cd", ".velmora.json.000000"};
  const char* kept[] = {".velmora.json.Live99", ".velmora.json.Ab12Cde", ".velmora.json.Ab1-Cd",
                        ".other.json.Ab12Cd",   "velmora.json.Ab12Cd",   ".velmora.json.Lnk123",
                        ".velmora.json.Dir123"};
  for (const char* name : left_over) std::ofstream(app_data() / name) << R"({"half":)";
  for (const char* name : kept) {
    if (!fs::exists(app_data() / name)) std::ofstream(app_data() / name) << "x";
  }
  // Old enough to be taken for left-overs, so that only what they are keeps them.
  for (const auto& entry : fs::directory_iterator(app_data())) {
    if (!entry.is_symlink()) velmora::testing::date_back(entry.path(), std::chrono::hours(24));
  }
  // Another save of this store, still writing: it holds the lock on its file.
  const int live = ::open((app_data() / ".velmora.json.Live99").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  auto router = start();
  const auto rid = call(*router, "plugin:store|load", {{"path", "velmora.json"}});
  EXPECT_EQ(call(*router, "plugin:store|get", {{"rid", rid}, {"key", "a"}}),
            json::array({1, true}));
  for (const char* name : left_over) EXPECT_FALSE(fs::exists(app_data() / name)) << name;
  for (const char* name : kept)
    EXPECT_TRUE(fs::exists(fs::symlink_status(app_data() / name))) << name;
  EXPECT_EQ(read(root / "outside"), "kept");
  ::close(live);

  // Saving while a left-over lies there works, and a save leaves nothing of its own behind.
  call(*router, "plugin:store|set", {{"rid", rid}, {"key", "a"}, {"value", 2}});
  call(*router, "plugin:store|save", {{"rid", rid}});
  EXPECT_EQ(read(app_data() / "velmora.json"), R"({"a":2})");
  EXPECT_EQ(std::distance(fs::directory_iterator(app_data()), fs::directory_iterator()),
            std::ssize(kept) + 1);
}

TEST_F(StoreTest, StorePathsAreJudgedWhereTheirLinksLead) {
  namespace fs = std::filesystem;
  const auto outside = root / "outside";
  fs::create_directories(outside);
  fs::create_directories(app_data() / "Velmora/secrets");
  fs::create_directories(app_data() / "sub");
  fs::create_symlink(outside, app_data() / "linked");
  std::ofstream(outside / "target.json") << R"({"kept":true})";
  fs::create_symlink(outside / "target.json", app_data() / "file-link.json");
  fs::create_symlink(app_data() / "Velmora/secrets", app_data() / "to-secrets");

  auto router = start();
  const std::string data = app_data().string();
  const std::pair<const char*, const char*> cases[] = {
      {"linked/x.json", "linked/x.json"},
      {"file-link.json", "file-link.json"},
      {"Velmora/secrets/k.json", "Velmora/secrets/k.json"},
      {"to-secrets/k.json", "to-secrets/k.json"},
  };
  for (const auto& [name, shown] : cases) {
    auto r = invoke_sync(*router, "plugin:store|load", {{"path", name}});
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error(), "forbidden path: " + data + "/" + shown);
  }
  // A plain sub-folder of the data folder is fine.
  const auto rid = call(*router, "plugin:store|load", {{"path", "sub/a.json"}});
  call(*router, "plugin:store|set", {{"rid", rid}, {"key", "a"}, {"value", 1}});
  call(*router, "plugin:store|save", {{"rid", rid}});
  EXPECT_TRUE(fs::exists(app_data() / "sub/a.json"));

  // A folder on the way that turns into a link later is judged again when saving.
  fs::remove_all(app_data() / "sub");
  fs::create_symlink(outside, app_data() / "sub");
  auto saved = invoke_sync(*router, "plugin:store|save", {{"rid", rid}});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "forbidden path: " + data + "/sub/a.json");

  EXPECT_EQ(read(outside / "target.json"), R"({"kept":true})");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  EXPECT_TRUE(fs::is_empty(app_data() / "Velmora/secrets"));
}

TEST_F(StoreTest, StoreNamesCannotLeaveTheDataFolder) {
  auto router = start();
  for (const char* name : {"../outside.json", "/tmp/velmora-outside.json", ""}) {
    auto r = invoke_sync(*router, "plugin:store|load", {{"path", name}});
    EXPECT_FALSE(r.has_value()) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(home / ".local/share/outside.json"));
  EXPECT_EQ(invoke_sync(*router, "plugin:store|get", {{"rid", 4242}, {"key", "a"}}).error(),
            "unknown store resource id: 4242");
}

}  // namespace
}  // namespace velmora::host::testing
