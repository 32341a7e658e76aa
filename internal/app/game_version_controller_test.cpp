// The game-version controller as the page reaches it: through the
// container's dispatcher, over the real version services, the data folder
// and a loopback fake of the official version catalog.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "internal/app/app_testing.hpp"
#include "internal/app/container.hpp"
#include "testing/fake_server.hpp"

namespace kestrune::app {
namespace {

using bridge::Json;

base::Context Background() { return base::Context::Background(); }

// Keeps the names of emitted events in order and drops their payloads. The lock lets Emit run on
// another thread than the one that reads the names.
class EventNames final : public bridge::EventSink {
 public:
  void Emit(std::string_view event, std::string) override {
    std::scoped_lock lock(mu_);
    names_.emplace_back(event);
  }
  // Returns a copy taken under the lock, so a test can filter it while further events arrive.
  std::vector<std::string> Names() {
    std::scoped_lock lock(mu_);
    return names_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> names_;
};

// As a set, the keys compare without regard to order, and an unexpected extra field fails a test
// just as a missing one does.
std::set<std::string> Keys(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// Only 1.2.0 carries "latest", and the sizes are texts, so the tests can see both the default for
// a missing flag and the conversion to bytes.
constexpr char kCatalog[] = R"({
  "1.2.0": {"linux": {
    "filename": "vs_client_linux-x64_1.2.0.tar.gz", "filesize": "2 MB",
    "md5": "0123456789abcdef0123456789abcdef",
    "urls": {"cdn": "https://cdn.example.test/gamefiles/stable/vs_client_linux-x64_1.2.0.tar.gz"},
    "latest": 1}},
  "1.1.0": {"linux": {
    "filename": "vs_client_linux-x64_1.1.0.tar.gz", "filesize": "1 MB",
    "md5": "0123456789abcdef0123456789abcdef",
    "urls": {"cdn": "https://cdn.example.test/gamefiles/stable/vs_client_linux-x64_1.1.0.tar.gz"}}}
})";

// Each test gets its own home folder, catalog server and started container. Calls go through the
// dispatcher by controller and method name, so argument decoding and error texts are tested along
// with the services.
class GameVersionControllerTest : public testkit::HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    catalog_.Get("/stable-unstable.json", testsupport::Respond(200, kCatalog));
    catalog_.Start();
    Options options;
    // The address is read once the server has started, and the options must be complete before the
    // container is built from them.
    options.version_catalog_url = catalog_.BaseUrl();
    options.version_download_url = "https://cdn.example.test";
    auto app = NewWithHome(Home(), options);
    // A failed assertion leaves SetUp at once with app_ still null, which TearDown has to allow
    // for.
    ASSERT_TRUE(app) << app.error().Text();
    app_ = std::move(*app);
    // Attached before start-up, so that events emitted from then on are recorded.
    app_->Events().Attach(events_);
    testkit::StartUp(*app_, window_, Background());
  }
  // The container goes first, while the server and the home folder it works with still exist.
  void TearDown() override {
    if (app_) app_->Shutdown(Background());
    app_.reset();
    catalog_.Stop();
    HomeTest::TearDown();
  }

  // Gives back the raw reply, refusals included. The array holds the method's arguments by
  // position, so a method without arguments gets an empty one.
  bridge::Reply CallOn(const std::string& method, Json args = Json::array()) {
    return app_->Controllers().Dispatch(
        bridge::Call{"GameVersionController", method, std::move(args)});
  }
  // For calls that must succeed. A refusal is recorded as a test failure and yields a null value,
  // because its body is plain error text and not JSON to parse.
  Json Value(const std::string& method, Json args = Json::array()) {
    bridge::Reply reply = CallOn(method, std::move(args));
    EXPECT_TRUE(reply.ok) << method << ": " << reply.body;
    return reply.ok ? Json::parse(reply.body) : Json();
  }

  // A game folder as a local install takes it.
  std::string GameFolder() {
    const std::string source = TempPath("game");
    std::filesystem::create_directories(source + "/vs");
    // The temporary stream closes at the end of this statement, so the content is written before
    // the path is handed to the installer.
    std::ofstream(source + "/vs/vintagestory") << "#!/bin/sh\n";
    return source;
  }

  testsupport::FakeServer catalog_;
  std::shared_ptr<EventNames> events_ = std::make_shared<EventNames>();
  testkit::NoWindow window_;
  // Declared last and so destroyed first, before the window and the server it was given.
  std::unique_ptr<Container> app_;
};

TEST_F(GameVersionControllerTest, LocalInstallListsCatalogMarksAndRemoves) {
  EXPECT_EQ(Value("ListInstalledVersions"), Json::array());
  // The single argument is an object. Its "unknownKey" shows that a field the request does not
  // know is ignored and not refused.
  Json op =
      Value("InstallLocalVersion", Json::array({{{"id", "1.2.0"},
                                                 {"name", "Mine"},
                                                 {"sourcePath", GameFolder()},
                                                 {"unknownKey", 1}}}));
  // The reply already shows the finished operation, so the test needs no wait. Progress runs up to
  // 1.0, not 100, and a success leaves "errorCode" out altogether.
  EXPECT_EQ(op["status"], "completed");
  EXPECT_EQ(op["progress"], 1.0);
  EXPECT_TRUE(op.contains("startedAt"));
  EXPECT_TRUE(op.contains("finishedAt"));
  EXPECT_FALSE(op.contains("errorCode"));
  std::vector<std::string> names = events_->Names();
  // Other events may be mixed in. Of the operation's own, only the first and the last are fixed,
  // so any number of updates may come between them.
  std::erase_if(
      names, [](const std::string& n) { return !n.starts_with("operation:"); });
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "operation:created");
  EXPECT_EQ(names.back(), "operation:completed");

  Json installed = Value("ListInstalledVersions");
  // Stops the test here on a wrong count, since the next line reads the first element.
  ASSERT_EQ(installed.size(), 1u);
  const Json& version = installed[0];
  EXPECT_EQ(Keys(version),
            (std::set<std::string>{"id", "name", "channel", "platform",
                                   "architecture", "installationDir",
                                   "executablePath", "status", "sizeBytes",
                                   "installedAt"}));
  EXPECT_EQ(version["id"], "1.2.0");
  EXPECT_EQ(version["name"], "Mine");
  EXPECT_EQ(version["channel"], "unknown");
  EXPECT_EQ(version["status"], "installed");
  EXPECT_EQ(version["installationDir"], Home() + "/versions/1.2.0");
  EXPECT_TRUE(version["sizeBytes"].is_number_integer());

  // The catalog marks what is installed and keeps its download details.
  Json available = Value("ListAvailableVersions");
  ASSERT_EQ(available.size(), 2u);
  EXPECT_EQ(available[0]["id"], "1.2.0");
  EXPECT_EQ(available[0]["installed"], true);
  EXPECT_EQ(available[0]["installStatus"], "installed");
  EXPECT_EQ(available[0]["latest"], true);
  // "2 MB" in the catalog becomes 2 x 1,000,000 = 2000000 bytes: the unit is decimal, not
  // 1,048,576.
  EXPECT_EQ(available[0]["downloadSize"], 2000000);
  // A version that is not installed has no "installStatus", yet "latest" is present although the
  // catalog entry for 1.1.0 omits it.
  EXPECT_EQ(Keys(available[1]),
            (std::set<std::string>{"id", "name", "channel", "platform",
                                   "architecture", "downloadSize", "latest",
                                   "installed"}));
  EXPECT_EQ(available[1]["installed"], false);

  bridge::Reply twice = CallOn("InstallVersion", Json::array({"1.2.0"}));
  EXPECT_FALSE(twice.ok);
  EXPECT_TRUE(twice.body.starts_with("GAME_VERSION_ALREADY_INSTALLED: "))
      << twice.body;

  // A method without a result answers with the JSON text "null".
  EXPECT_EQ(CallOn("RemoveVersion", Json::array({"1.2.0", true})).body, "null");
  EXPECT_EQ(Value("ListInstalledVersions"), Json::array());
  EXPECT_FALSE(std::filesystem::exists(Home() + "/versions/1.2.0"));
}

TEST_F(GameVersionControllerTest, RefusalsReachThePageAsTheirText) {
  struct Case {
    const char* method;
    Json args;
    const char* prefix;
  };
  // Texts that open with the controller and method report a wrong number or type of arguments.
  // Those that open with an upper-case code refuse a request whose arguments could be read.
  const Case cases[] = {
      {"InstallLocalVersion", Json::array({{{"id", "1.2.0"}}}),
       "VALIDATION_ERROR: Select a game archive or directory"},
      {"InstallLocalVersion", Json::array({"1.2.0"}),
       "GameVersionController.InstallLocalVersion: argument 1: cannot use "
       "string as an install request"},
      {"InstallLocalVersion",
       Json::array({{{"id", "1.2.0"}, {"sourcePath", 7}}}),
       "GameVersionController.InstallLocalVersion: argument 1: "},
      {"InstallVersion", Json::array({"9.9.9"}), "GAME_VERSION_NOT_FOUND: "},
      {"RemoveVersion", Json::array({"1.2.0"}),
       "GameVersionController.RemoveVersion: expects 2 argument(s), got 1"},
      {"RemoveVersion", Json::array({"1.2.0", "yes"}),
       "GameVersionController.RemoveVersion: json: cannot unmarshal string "
       "into argument 2 of type bool"},
      {"RemoveVersion", Json::array({"1.2.0", false}),
       "GAME_VERSION_NOT_FOUND: "},
  };
  for (const Case& c : cases) {
    bridge::Reply reply = CallOn(c.method, c.args);
    EXPECT_FALSE(reply.ok) << c.method;
    // Only the start is compared, so the wording after a code or position may change freely.
    EXPECT_TRUE(reply.body.starts_with(c.prefix)) << reply.body;
  }
  // A refused request starts nothing.
  bridge::Reply listed = app_->Controllers().Dispatch(
      bridge::Call{"OperationController", "ListOperations", Json::array()});
  EXPECT_EQ(listed.body, "[]");
}

TEST_F(GameVersionControllerTest, AnUnreachableCatalogIsRejectedWithItsCode) {
  // The container has already started with this address, so the failure belongs to the call below
  // and not to start-up. TearDown stops the server a second time.
  catalog_.Stop();
  bridge::Reply reply = CallOn("ListAvailableVersions");
  EXPECT_FALSE(reply.ok);
  EXPECT_TRUE(reply.body.starts_with("VERSION_CATALOG_UNAVAILABLE: "))
      << reply.body;
}

}  // namespace
}  // namespace kestrune::app
