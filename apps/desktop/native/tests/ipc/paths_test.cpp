// Path normalisation, the user folders the scope is built from, and the path operations.
#include "host/ipc/paths.hpp"

#include <cstdlib>
#include <fstream>

#include "host/ipc/fs_scope.hpp"
#include "test_support.hpp"

namespace velmora::host::testing {
namespace {

using json = nlohmann::json;

TEST(Paths, NormaliseCollapsesWithoutClimbingAboveRoot) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/../c", "/a/c"},
      {"/a//b/./c/", "/a/b/c"},
      {"/../../etc", "/etc"},
      {"a/../../b", "../b"},
      {"", "."},
      {"/", "/"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(paths::normalize(in), out) << in;
}

TEST(Paths, GlobMatchesWholeComponents) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"/d/Velmora/**", "/d/Velmora", true},     {"/d/Velmora/**", "/d/Velmora/a/b", true},
      {"/d/Velmora/**", "/d/VelmoraX/a", false}, {"/d/*.json", "/d/a.json", true},
      {"/d/*.json", "/d/sub/a.json", false},     {"/d/a\\*/**", "/d/a*/x", true},
      {"/d/a\\*/**", "/d/ab/x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_matches(c.pattern, c.path), c.match) << c.pattern << " " << c.path;
}

class UserFolders : public TempHome {};

TEST_F(UserFolders, ScopeFollowsTheDesktopsUserDirsAndDataHome) {
  std::filesystem::create_directories(home / ".config");
  std::ofstream(home / ".config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                    "XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n"
                                                    "XDG_DOWNLOAD_DIR=\"/srv/indirilenler\"\n";
  const auto data = root / "data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const auto scope = resolve_fs_scope("com.velmora.desktop");
  const auto appdata = (data / "com.velmora.desktop").string();

  EXPECT_TRUE(check_fs_path(scope, (home / "Belgeler/x").string()).has_value());
  EXPECT_FALSE(check_fs_path(scope, (home / "Documents/x").string()).has_value());
  EXPECT_TRUE(check_fs_path(scope, "/srv/indirilenler/a").has_value());
  EXPECT_TRUE(
      check_fs_path(scope, (home / "Desktop/a").string()).has_value());  // default when unlisted
  EXPECT_TRUE(check_fs_path(scope, appdata + "/Velmora/configs").has_value());
  EXPECT_EQ(check_fs_path(scope, appdata + "/Velmora/secrets/../secrets/k").error(),
            "forbidden path: " + appdata + "/Velmora/secrets/k");
  // Only the Velmora sub-folder of the data folder is a root.
  EXPECT_FALSE(check_fs_path(scope, appdata + "/velmora.json").has_value());
  EXPECT_EQ(paths::base_directory(14, "com.velmora.desktop"), appdata);
}

TEST_F(UserFolders, LinksAndNulCannotLeadOutOfTheScope) {
  namespace fs = std::filesystem;
  const auto data = root / "data";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  const auto appdata = data / "com.velmora.desktop";
  fs::create_directories(appdata / "Velmora/secrets");
  fs::create_directories(home / "Documents");
  fs::create_directories(root / "elsewhere");
  fs::create_symlink(appdata / "Velmora/secrets", home / "Documents/to-secrets");
  fs::create_symlink(root / "elsewhere", home / "Documents/to-elsewhere");
  fs::create_symlink(home / "Documents", home / "Documents/self");
  // A user folder that is itself a link keeps working.
  fs::create_directories(root / "disk/Masaustu");
  fs::create_symlink(root / "disk/Masaustu", home / "Desktop");
  const auto scope = resolve_fs_scope("com.velmora.desktop");

  const std::pair<std::string, bool> cases[] = {
      {(home / "Documents/to-secrets/k").string(), false},
      {(home / "Documents/to-secrets").string(), false},
      {(home / "Documents/to-elsewhere/a").string(), false},
      {(home / "Documents/self/a").string(), true},
      {(home / "Desktop/a").string(), true},
      {(root / "disk/Masaustu/a").string(), true},
      {(appdata / "Velmora/secrets").string() + std::string(1, '\0') + "/k", false},
      {(home / "Documents/plain").string(), true},
  };
  for (const auto& [path, admitted] : cases)
    EXPECT_EQ(check_fs_path(scope, path).has_value(), admitted) << path;
}

TEST_F(UserFolders, PathOperationsAnswerTheirRecords) {
  Router router(test_config(sidecar_dir()), std::make_shared<RecordingSink>());
  register_core_plugins(router);
  struct Case {
    const char* key;
    json args;
    json expected;
  };
  const Case cases[] = {
      {"plugin:path|resolve_directory", {{"directory", 14}}, (app_data()).string()},
      {"plugin:path|join", {{"paths", {"/a/b", "c", "../d.json"}}}, "/a/b/d.json"},
      {"plugin:path|dirname", {{"path", "/a/b/c.json"}}, "/a/b"},
      {"plugin:path|basename", {{"path", "/a/b/c.json"}, {"ext", ".json"}}, "c"},
      {"plugin:path|extname", {{"path", "/a/b/c.tar.gz"}}, "gz"},
      {"plugin:path|is_absolute", {{"path", "a/b"}}, false},
      {"plugin:path|normalize", {{"path", "/a/./b/../c"}}, "/a/c"},
  };
  for (const auto& c : cases) {
    auto r = invoke_sync(router, c.key, c.args);
    ASSERT_TRUE(r.has_value()) << c.key << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.key;
  }
  EXPECT_EQ(invoke_sync(router, "plugin:path|resolve_directory", {{"directory", 99}}).error(),
            "unknown base directory: 99");
}

}  // namespace
}  // namespace velmora::host::testing
