#include "internal/servers/service.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "internal/errs/errs.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/instances/instances_testing.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/servers/servers_testing.hpp"

namespace kestrune::servers {
namespace {

using namespace std::chrono_literals;

class FavoriteServersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instances::Instance known;
    known.id = "i1";
    ASSERT_TRUE(instances_.SaveInstance(ctx_, known));
    service_ = std::make_unique<Service>(Service::Ports{
        .repository = &repository_,
        .instances = &instances_,
        .gate = &gate_,
        .events = &events_,
        .now = [this] { return now_; },
        .new_id = [this] { return "id" + std::to_string(++ids_); },
    });
  }

  base::Result<FavoriteServer> Save(
      std::string name, std::string address,
      std::optional<std::string> instance_id = std::nullopt,
      std::string id = "") {
    return service_->Save(
        ctx_, SaveInput{std::move(id), std::move(name), std::move(address),
                        std::move(instance_id)});
  }

  MemoryRepository repository_;
  instances::MemoryRepository instances_;
  mutations::Gate gate_;
  events::RecordingPublisher events_;
  base::Time now_ = *base::ParseRFC3339("2026-12-31T12:00:00.5Z");
  int ids_ = 0;
  std::unique_ptr<Service> service_;
  base::Context ctx_;
};

TEST_F(FavoriteServersTest, Validation) {
  const std::string kRefused =
      "VALIDATION_ERROR: Enter a server name and an address without spaces";
  struct Case {
    std::string name;
    std::string address;
    bool ok;
  } cases[] = {
      {std::string(100, 'n'), "host:42420", true},
      {"  " + std::string(100, 'n') + "\t", "host", true},
      {std::string(101, 'n'), "host", false},
      {"", "host", false},
      {" \t ", "host", false},
      {"Name with blanks", "", true},
      {"n", "  host  ", true},
      {"n", std::string(255, 'a'), true},
      {"n", std::string(256, 'a'), false},
      {"n", "ho st", false},
      {"n", "ho\tst", false},
      {"n", "ho\rst", false},
      {"n", "ho\nst", false},
  };
  for (const Case& c : cases) {
    now_ += 1s;
    auto saved = Save(c.name, c.address);
    EXPECT_EQ(saved.has_value(), c.ok) << c.name << " / " << c.address;
    if (!saved) {
      EXPECT_EQ(saved.error().Text(), kRefused);
    }
  }
  auto listed = service_->List(ctx_);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 5u);
  EXPECT_EQ(events_.Events().size(), 5u);
  EXPECT_EQ((*listed)[0].address, std::string(255, 'a'));
  EXPECT_EQ((*listed)[1].address, "host");  // trimmed
}

TEST_F(FavoriteServersTest, CreateChangeAndDeletePublishExactPayloads) {
  auto created = Save("Home", "home:42420", "i1");
  ASSERT_TRUE(created) << created.error().Text();
  now_ += 1s;
  ASSERT_TRUE(Save("Other", "other"));

  now_ += 1s;
  auto changed = Save("Home 2", "h", std::nullopt, created->id);
  ASSERT_TRUE(changed) << changed.error().Text();
  EXPECT_EQ(changed->created_at, created->created_at);
  EXPECT_EQ(changed->updated_at, now_);
  auto listed = service_->List(ctx_);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, created->id);  // moved to the top
  EXPECT_EQ((*listed)[0].created_at, created->created_at);
  EXPECT_FALSE((*listed)[0].instance_id);

  ASSERT_TRUE(service_->Delete(ctx_, "id2"));

  auto events = events_.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "favorite-server:updated");
  EXPECT_EQ(events[0].payload, base::json::Json::parse(R"({
      "id":"id1","name":"Home","address":"home:42420","instanceId":"i1",
      "createdAt":"2026-12-31T12:00:00.5Z","updatedAt":"2026-12-31T12:00:00.5Z"})"));
  EXPECT_EQ(events[2].payload, base::json::Json::parse(R"({
      "id":"id1","name":"Home 2","address":"h",
      "createdAt":"2026-12-31T12:00:00.5Z","updatedAt":"2026-12-31T12:00:02.5Z"})"));
  EXPECT_EQ(events[3].name, "favorite-server:removed");
  EXPECT_EQ(events[3].payload, base::json::Json::parse(R"({"id":"id2"})"));
}

TEST_F(FavoriteServersTest, RefusalsChangeAndPublishNothing) {
  auto saved = Save("Home", "h");
  ASSERT_TRUE(saved);
  ASSERT_TRUE(service_->Delete(ctx_, saved->id));
  events_.Clear();

  auto unknown_instance = Save("n", "a", "nope");
  ASSERT_FALSE(unknown_instance);
  EXPECT_EQ(errs::CodeOf(unknown_instance.error()), "INSTANCE_NOT_FOUND");

  auto deleted = Save("Home", "h", std::nullopt, saved->id);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().Text(),
            "SERVER_NOT_FOUND: Favorite server not found");
  auto gone = service_->Delete(ctx_, saved->id);
  ASSERT_FALSE(gone);
  EXPECT_EQ(errs::CodeOf(gone.error()), "SERVER_NOT_FOUND");
  EXPECT_EQ(errs::CodeOf(service_->Get(ctx_, saved->id).error()),
            "SERVER_NOT_FOUND");

  ASSERT_TRUE(gate_.BeginRelocation());
  auto busy = Save("n", "a");
  ASSERT_FALSE(busy);
  EXPECT_EQ(errs::CodeOf(busy.error()), "DATA_FOLDER_BUSY");
  EXPECT_EQ(errs::CodeOf(service_->Delete(ctx_, "x").error()),
            "DATA_FOLDER_BUSY");
  gate_.EndRelocation();

  EXPECT_TRUE(events_.Events().empty());
  EXPECT_TRUE(service_->List(ctx_)->empty());
  // Every admission was ended: a relocation may start again.
  EXPECT_TRUE(gate_.BeginRelocation());
}

TEST(CatalogServiceTest, WithoutCatalogIsUnavailable) {
  CatalogService service(nullptr);
  const std::string kWant =
      "VALIDATION_ERROR: Public server catalog is unavailable";
  EXPECT_EQ(service.List(base::Context()).error().Text(), kWant);
  EXPECT_EQ(service.Get(base::Context(), "1").error().Text(), kWant);
}

}  // namespace
}  // namespace kestrune::servers
