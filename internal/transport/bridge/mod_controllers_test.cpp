/*
 * Runs a ModCatalogController over a CatalogService whose ports are in-memory fakes, so a search
 * passes through both before it reaches the fake catalog. The fixture builds these parts anew for
 * each test, and the tests read the fake's request counter and its last search to see what got
 * through.
 */
#include "internal/transport/bridge/mod_controllers.hpp"

#include <gtest/gtest.h>

#include "internal/events/recording_publisher.hpp"
#include "internal/mods/mods_testing.hpp"
#include "internal/mutations/mutations_testing.hpp"
#include "internal/transport/bridge/controllers_testing.hpp"

namespace kestrune::bridge {
namespace {

class ModCatalogControllerTest : public ::testing::Test {
 protected:
  base::Result<ModSearchResultDto> Search(std::optional<std::string> after) {
    return controller_.SearchMods(
        ModSearchRequest{.text = "tech", .updated_after = std::move(after)});
  }

  // Declaration order matters: the service, the task manager and the controller hold pointers to
  // members above them, so those must be built first and destroyed last.
  mods::testkit::MemoryRepository repository_;
  mods::testkit::FakeCatalog catalog_;
  mods::testkit::MemoryFavorites favorites_;
  mods::testkit::FakeDownloads downloads_;
  mutations::testkit::FakeGate gate_;
  events::RecordingPublisher events_;
  mods::ModTaskManager tasks_{&events_};
  mods::CatalogService service_{mods::CatalogService::Ports{
      .repository = &repository_,
      .catalog = &catalog_,
      .favorites = &favorites_,
      .downloads = &downloads_,
      .gate = &gate_,
      .tasks = &tasks_,
      .now = base::Now,
      .new_id = [] { return std::string("task-1"); },
  }};
  testkit::BackgroundLifecycle lifecycle_;
  ModCatalogController controller_{
      {.svc = &service_, .lifecycle = &lifecycle_}};
};

TEST_F(ModCatalogControllerTest,
       ASearchDateThatIsNoTimeNeverReachesTheCatalog) {
  // A word, a date without a time, and a date and time with a space instead of "T" and no zone are
  // all refused.
  for (const char* after : {"yesterday", "2024-05-01", "2024-05-01 10:00:00"}) {
    base::Result<ModSearchResultDto> refused = Search(after);
    ASSERT_FALSE(refused) << after;
    EXPECT_EQ(refused.error().Text(), "VALIDATION_ERROR: Invalid updated date");
  }
  EXPECT_EQ(catalog_.search_requests, 0);

  // An absent date and an empty one both mean no date filter, not an error.
  for (std::optional<std::string> none :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    ASSERT_TRUE(Search(none));
    EXPECT_FALSE(catalog_.LastSearch().updated_after);
  }
  ASSERT_TRUE(Search("2024-05-01T10:00:00.5Z"));
  // 1714557600 is 2024-05-01T10:00:00Z; the ".5" adds 500 milliseconds.
  EXPECT_EQ(catalog_.LastSearch().updated_after,
            base::Time(std::chrono::seconds(1714557600) +
                       std::chrono::milliseconds(500)));
  EXPECT_EQ(catalog_.LastSearch().text, "tech");
  // Two searches without a date and one with a date; the three refused ones added nothing.
  EXPECT_EQ(catalog_.search_requests, 3);
}

TEST_F(ModCatalogControllerTest, AnUnknownTaskCannotBeCancelled) {
  EXPECT_EQ(controller_.CancelModTask("nope").error().Text(),
            "OPERATION_NOT_FOUND: Mod task not found");
}

}  // namespace
}  // namespace kestrune::bridge
