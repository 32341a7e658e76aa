#include "internal/platform/dotnet/detector.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "testing/temp_dir.hpp"

namespace kestrune::platform::dotnet {
namespace {

namespace fs = std::filesystem;

// A machine in a temporary folder: every absolute root maps below it.
class DetectorTest : public ::testing::Test {
 protected:
  DetectorTest() {
    detector_.goos = "linux";
    detector_.getenv = [this](const std::string& name) {
      ++env_reads_;
      auto it = env_.find(name);
      return it == env_.end() ? std::string() : it->second;
    };
    detector_.user_home = [this]() -> base::Result<std::string> {
      return home_;
    };
    detector_.look_path = [this](const std::string&) -> base::Result<std::string> {
      if (executable_.empty()) return base::Fail("not found");
      return executable_;
    };
    detector_.eval_links = [](const std::string& path) -> base::Result<std::string> {
      return path;
    };
    detector_.run_dotnet = [this](const std::string&) -> base::Result<std::string> {
      ++runs_;
      if (info_.empty()) return base::Fail("exit status 1");
      return info_;
    };
    detector_.map_root = [this](const std::string& root) {
      return root_.path() + root;
    };
  }

  void MakeRuntime(const std::string& root, std::vector<std::string> runtimes,
                   bool host = true) {
    const std::string base = root_.path() + root;
    fs::create_directories(base + "/host/fxr");
    if (host) fs::create_directories(base + "/host/fxr/8.0.1");
    for (const std::string& r : runtimes) {
      fs::create_directories(base + "/shared/Microsoft.NETCore.App/" + r);
    }
  }

  testsupport::TextTempDir root_;
  Detector detector_;
  std::map<std::string, std::string> env_;
  std::string home_ = "/home/user";
  std::string executable_;
  std::string info_;
  int env_reads_ = 0;
  int runs_ = 0;
};

TEST_F(DetectorTest, OtherSystemsLookAtNothing) {
  detector_.goos = "windows";
  MakeRuntime("/usr/share/dotnet", {"8.0.1"});
  auto [runtime, found] = detector_.Detect(8);
  EXPECT_FALSE(found);
  EXPECT_EQ(runtime.root, "");
  EXPECT_EQ(env_reads_, 0);
  EXPECT_EQ(runs_, 0);
}

TEST_F(DetectorTest, PicksTheHighestRuntimeOfTheMajorVersion) {
  MakeRuntime("/opt/dn", {"8.0.1", "8.0.11", "9.0.0", "8.0.2-rc.1", "junk"});
  env_["DOTNET_ROOT"] = "/opt/dn";
  auto [eight, found8] = detector_.Detect(8);
  ASSERT_TRUE(found8);
  EXPECT_EQ(eight.version, "8.0.11");
  EXPECT_EQ(eight.source, "DOTNET_ROOT");
  EXPECT_EQ(eight.root, root_.path() + "/opt/dn");
  auto [nine, found9] = detector_.Detect(9);
  ASSERT_TRUE(found9);
  EXPECT_EQ(nine.version, "9.0.0");
  EXPECT_FALSE(detector_.Detect(7).second);
}

TEST_F(DetectorTest, TriesTheCandidatesInOrder) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string source;
    std::string root;
  };
  const std::vector<Case> cases = {
      {"a root without host/fxr versions is skipped",
       [&] {
         MakeRuntime("/opt/nohost", {"8.0.1"}, /*host=*/false);
         env_["DOTNET_ROOT"] = "/opt/nohost";
         MakeRuntime("/opt/install", {"8.0.1"});
         env_["DOTNET_INSTALL_DIR"] = "/opt/install";
       },
       "DOTNET_INSTALL_DIR", "/opt/install"},
      {"the executable's folder",
       [&] {
         MakeRuntime("/opt/exe", {"8.0.1"});
         executable_ = "/opt/exe/dotnet";
       },
       "executable", "/opt/exe"},
      {"the root --info names, not a runtime line before the list",
       [&] {
         MakeRuntime("/opt/info", {"8.0.1"});
         executable_ = "/usr/bin/dotnet";
         info_ =
             "Microsoft.NETCore.App 8.0.1 [/opt/wrong/shared/Microsoft.NETCore.App]\r\n"
             ".NET runtimes installed:\r\n"
             "  Microsoft.AspNetCore.App 8.0.1 [/opt/x/shared/Microsoft.AspNetCore.App]\r\n"
             "  Microsoft.NETCore.App 8.0.1 [/opt/info/shared/Microsoft.NETCore.App]\r\n";
       },
       "dotnet_info", "/opt/info"},
      {"a system folder", [&] { MakeRuntime("/usr/local/lib/dotnet", {"8.0.4"}); },
       "system", "/usr/local/lib/dotnet"},
      {"DOTNET_ROOT naming a system folder with a trailing slash",
       [&] {
         MakeRuntime("/usr/share/dotnet", {"8.0.4"});
         env_["DOTNET_ROOT"] = "/usr/share/dotnet/";
       },
       "DOTNET_ROOT", "/usr/share/dotnet"},
      {"the user's folder", [&] { MakeRuntime("/home/user/.dotnet", {"8.0.4"}); },
       "user", "/home/user/.dotnet"},
      {"the snap folder",
       [&] {
         home_ = "";
         MakeRuntime("/var/snap/dotnet/common/dotnet", {"8.0.4"});
       },
       "snap", "/var/snap/dotnet/common/dotnet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_.path() + "/opt");
    fs::remove_all(root_.path() + "/usr");
    fs::remove_all(root_.path() + "/home");
    fs::remove_all(root_.path() + "/var");
    env_.clear();
    executable_.clear();
    info_.clear();
    home_ = "/home/user";
    c.arrange();
    auto [runtime, found] = detector_.Detect(8);
    ASSERT_TRUE(found);
    EXPECT_EQ(runtime.source, c.source);
    EXPECT_EQ(runtime.root, root_.path() + c.root);
  }
}

TEST_F(DetectorTest, NothingFoundKeepsTheExecutable) {
  executable_ = "/usr/bin/dotnet";
  auto [runtime, found] = detector_.Detect(8);
  EXPECT_FALSE(found);
  EXPECT_EQ(runtime.executable, "/usr/bin/dotnet");
  EXPECT_EQ(runtime.root, "");
}

TEST(RuntimeRootFromInfoTest, ReadsTheRuntimeList) {
  EXPECT_EQ(RuntimeRootFromInfo(""), "");
  EXPECT_EQ(RuntimeRootFromInfo(".NET runtimes installed:\n"
                                "  Microsoft.NETCore.App 8.0.1 [/usr/lib/dotnet/"
                                "shared/Microsoft.NETCore.App]"),
            "/usr/lib/dotnet");
  EXPECT_EQ(RuntimeRootFromInfo(".NET runtimes installed:\n"
                                "  Microsoft.NETCore.App 8.0.1 /no/brackets\n"),
            "");
  EXPECT_EQ(RuntimeRootFromInfo(".NET runtimes installed:\n" +
                                std::string(70 * 1024, 'x') +
                                "\n  Microsoft.NETCore.App 8.0.1 [/a/b/c]\n"),
            "");
}

}  // namespace
}  // namespace kestrune::platform::dotnet
