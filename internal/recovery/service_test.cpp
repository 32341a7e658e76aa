/*
 * Runs the recovery service against in-memory ports: fakes supply the instance, its installed mods
 * and its snapshots, while results are read back from the memory repository, the published events
 * and the log. A typical test arranges the fakes, records a configuration, changes the fakes to
 * imitate what happened before a failed launch, and then checks what the service suggests or
 * reports. The service reads the fakes through pointers, so an edit takes effect on the next call
 * without rebuilding it. A fixed clock and a readable digest keep the outcomes repeatable.
 */
#include "internal/recovery/service.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "internal/errs/errs.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/mutations/mutations_testing.hpp"
#include "internal/recovery/recovery_testing.hpp"
#include "internal/snapshots/mod_entries.hpp"
#include "testing/log_recorder.hpp"

namespace kestrune::recovery {
namespace {

using snapshots::InstalledMod;
using snapshots::Mod;

// Snapshots as manifests; a snapshot is restorable unless marked.
class FakeSnapshots final : public snapshots::SnapshotReader {
 public:
  // Needs a manifest that exists, belongs to the instance and is not marked broken. Erasing an
  // entry from the manifests therefore imitates a snapshot deleted by hand.
  bool IsRestorable(const base::Context&, std::string_view instance_id,
                    std::string_view id) override {
    auto it = manifests.find(std::string(id));
    return it != manifests.end() && it->second.instance_id == instance_id &&
           !broken.contains(std::string(id));
  }
  base::Result<std::vector<snapshots::InstanceSnapshot>> List(
      const base::Context&, std::string_view instance_id) override {
    std::vector<snapshots::InstanceSnapshot> out;
    for (const auto& [id, manifest] : manifests) {
      if (manifest.instance_id == instance_id) {
        out.push_back(snapshots::SnapshotOf(manifest));
      }
    }
    // The map yields ids in byte order, so this sort is what puts the newest snapshot first.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.created_at > b.created_at;
    });
    return out;
  }
  // Ignores the instance id and looks up by snapshot id alone; an unknown id is an error rather
  // than an empty manifest.
  base::Result<snapshots::Manifest> ReadManifest(const base::Context&,
                                                 std::string_view,
                                                 std::string_view id) override {
    auto it = manifests.find(std::string(id));
    if (it == manifests.end()) return base::Fail("file does not exist");
    return it->second;
  }
  // The age counts hours back from a fixed point: age 2 becomes hour 998 and age 0 hour 1000, so a
  // larger age is an older snapshot. The snapshot belongs to "i1", and adding an id again replaces
  // its manifest.
  void Add(std::string id, int age, std::string version,
           std::vector<Mod> mods) {
    snapshots::Manifest m;
    m.id = id;
    m.instance_id = "i1";
    m.created_at = base::Time{} + std::chrono::hours(1000 - age);
    m.game_version = std::move(version);
    m.mods = std::move(mods);
    manifests[id] = m;
  }
  std::map<std::string, snapshots::Manifest> manifests;
  std::set<std::string> broken;
};

// Installed mods become entries the way the snapshot service makes them.
class FakeConfiguration final : public snapshots::ModConfiguration {
 public:
  std::string GameVersionName(const base::Context&,
                              std::string_view id) override {
    auto it = names.find(std::string(id));
    // An id without a known name stands for itself, so the lookup has no failure case.
    return it == names.end() ? std::string(id) : it->second;
  }
  base::Result<std::vector<InstalledMod>> ListInstalledMods(
      const base::Context&, std::string_view) override {
    if (fail) return base::Fail("database is locked");
    return mods;
  }
  std::vector<Mod> ModManifest(const base::Context&,
                               const std::vector<InstalledMod>& in) override {
    std::vector<Mod> out;
    for (const InstalledMod& mod : in) {
      Mod entry;
      entry.identifier = mod.name;
      entry.version = mod.version;
      entry.file_name = mod.file_name;
      entry.enabled = mod.enabled;
      if (mod.source.starts_with("moddb:")) {
        entry.source = "moddb";
        // The search starts just past the six characters of "moddb:". For "moddb:12:r12" it finds
        // the colon at index 8, giving mod id "12" and release id "r12". A second colon is
        // required, and Catalog supplies it.
        size_t second = mod.source.find(':', 6);
        entry.mod_id = mod.source.substr(6, second - 6);
        entry.release_id = mod.source.substr(second + 1);
      } else {
        // Other sources get neither a mod id nor a release id, so such an entry can be identified
        // only by its name or file.
        entry.source = "unknown";
      }
      out.push_back(entry);
    }
    return out;
  }
  std::map<std::string, std::string> names = {{"v1", "1.21.5"},
                                              {"v2", "1.22.0"}};
  std::vector<InstalledMod> mods;
  bool fail = false;
};

// Knows just the instance "i1" and answers with the present value of its field, so a test that
// edits the instance changes what later lookups see.
class FakeInstances final : public InstanceReader {
 public:
  base::Result<instances::Instance> GetInstance(const base::Context&,
                                                std::string_view id) override {
    if (id != "i1") {
      return base::Fail(
          errs::New(errs::kInstanceNotFound, "Instance not found"));
    }
    return instance;
  }
  instances::Instance instance;
};

// Builds a source that ModManifest can split again: mod id "12" gives the file "12.zip" and the
// source "moddb:12:r12". The release id does not follow the version, so an update made with this
// helper differs in its version alone.
InstalledMod Catalog(std::string name, std::string mod_id,
                     std::string version) {
  return InstalledMod{.name = std::move(name),
                      .version = std::move(version),
                      .file_name = mod_id + ".zip",
                      .source = "moddb:" + mod_id + ":r" + mod_id};
}

// The source lacks the "moddb:" prefix, which sends the mod down the unknown-source branch of
// ModManifest.
InstalledMod Local(std::string name, std::string file, std::string version) {
  return InstalledMod{.name = std::move(name),
                      .version = std::move(version),
                      .file_name = std::move(file),
                      .source = "local"};
}

// A digest stand-in that shows its input.
std::string Visible(std::string_view bytes) {
  std::string out;
  // Zero bytes separate the parts of a signature input; showing them as '|' lets a test compare
  // the whole input as ordinary text.
  for (char c : bytes) out += c == '\0' ? '|' : c;
  return out;
}

class RecoveryServiceTest : public ::testing::Test {
 protected:
  RecoveryServiceTest() {
    instances_.instance.id = "i1";
    instances_.instance.name = "Winter";
    instances_.instance.game_version_id = "v1";
  }

  // Replaces any earlier service, so a reference from a previous call no longer holds. Records
  // survive because they live in the repository, not in the service. Until this has run service_
  // is null, so a test calls Make or Record before using it directly.
  Service& Make() {
    service_ = std::make_unique<Service>(Service::Ports{
        .repository = &repository_,
        .snapshots = &snapshots_,
        .mod_configuration = &configuration_,
        .instances = &instances_,
        .gate = &gate_,
        .publisher = &events_,
        .now = [] { return base::Time{} + std::chrono::hours(2000); },
        .sha256 = Visible,
    });
    return *service_;
  }

  // The payloads of one event, in order.
  std::vector<base::json::Json> Events(std::string_view name) const {
    std::vector<base::json::Json> out;
    for (const auto& event : events_.Events()) {
      if (event.name == name) out.push_back(event.payload);
    }
    return out;
  }

  // Goes through Make, so afterwards service_ points to the service that did the recording.
  void Record() { Make().RecordLastKnownGood(ctx_, instances_.instance); }

  MemoryRepository repository_;
  FakeSnapshots snapshots_;
  FakeConfiguration configuration_;
  FakeInstances instances_;
  mutations::testkit::FakeGate gate_;
  events::RecordingPublisher events_;
  testsupport::LogRecorder log_;
  // Declared after the fakes it points to, so it is destroyed before them.
  std::unique_ptr<Service> service_;
  base::Context ctx_;
};

// The first record finds no snapshot and links none. Of the three added later, "other-version" is
// the youngest at hour 1000 but holds another game version, so "newest" at hour 999 wins over
// "older" at 998.
TEST_F(RecoveryServiceTest, RecordsThenReplacesLinkingTheNewestMatch) {
  configuration_.mods = {Catalog("Alpha", "12", "1.0.0")};
  Record();
  base::Result<LastKnownGood> first = repository_.GetLastKnownGood(ctx_, "i1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->game_version, "1.21.5");
  EXPECT_EQ(first->snapshot_id, "");
  EXPECT_TRUE(log_.Contains(base::log::kInfo, "last known good recorded"));

  // Taking the entry from ModManifest gives the snapshots the same entries the service sees for
  // the installed mods.
  Mod alpha = configuration_.ModManifest(ctx_, configuration_.mods)[0];
  snapshots_.Add("older", 2, "1.21.5", {alpha});
  snapshots_.Add("newest", 1, "1.21.5", {alpha});
  snapshots_.Add("other-version", 0, "1.22.0", {alpha});
  Record();
  EXPECT_EQ(repository_.GetLastKnownGood(ctx_, "i1")->snapshot_id, "newest");
  EXPECT_TRUE(log_.Contains(base::log::kInfo, "last known good replaced"));
  EXPECT_EQ(Events("last-known-good:updated"),
            (std::vector<base::json::Json>{{{"instanceId", "i1"}},
                                           {{"instanceId", "i1"}}}));
  // Both recordings must have given their admission back to the gate.
  EXPECT_EQ(gate_.Active(), 0);
}

// A refused admission reaches the caller as no error; the test sees it by the absence of both the
// record and the event.
TEST_F(RecoveryServiceTest, NothingIsRecordedWhileTheDataFolderMoves) {
  gate_.refuse = true;
  Record();
  EXPECT_FALSE(repository_.GetLastKnownGood(ctx_, "i1"));
  EXPECT_TRUE(Events("last-known-good:updated").empty());
}

TEST_F(RecoveryServiceTest, AFailedLaunchSuggestsOnlyWhenSomethingChanged) {
  Make().HandleFailedLaunch(instances_.instance);  // no record
  Record();
  service_->HandleFailedLaunch(instances_.instance);  // nothing changed
  EXPECT_TRUE(Events("game:recovery-suggestion").empty());

  // The version name now resolves to "1.22.0" while the record holds "1.21.5", the single
  // difference in this test.
  instances_.instance.game_version_id = "v2";
  service_->HandleFailedLaunch(instances_.instance);
  std::vector<base::json::Json> sent = Events("game:recovery-suggestion");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["changes"],
            base::json::Json::parse(
                R"({"gameVersionFrom":"1.21.5","gameVersionTo":"1.22.0",)"
                R"("updated":[],"added":[],"removed":[]})"));
  EXPECT_EQ(sent[0]["snapshotExists"], false);
  // Without a snapshot the key is left out, not sent as an empty string.
  EXPECT_FALSE(sent[0].contains("snapshotId"));
  EXPECT_EQ(sent[0]["instanceId"], "i1");
}

// Mods are paired by key, not by position: mod 2 is in both lists and counts as updated, mod 3 is
// gone, and 4 and 5 are new. Plain byte order would put "Zeta" before "alpha", so the expected
// order holds only when case is ignored.
TEST_F(RecoveryServiceTest, ChangesAreListedByNameWithoutRegardToCase) {
  configuration_.mods = {Catalog("Beta", "2", "1.0.0"),
                         Catalog("gone", "3", "2.0.0")};
  Record();
  configuration_.mods = {Catalog("Beta", "2", "1.1.0"),
                         Catalog("alpha", "4", "0.1.0"),
                         Catalog("Zeta", "5", "0.2.0")};
  Make().HandleFailedLaunch(instances_.instance);
  std::vector<base::json::Json> sent = Events("game:recovery-suggestion");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["changes"],
            base::json::Json::parse(
                R"({"updated":[{"name":"Beta","from":"1.0.0","to":"1.1.0"}],)"
                R"("added":[{"name":"alpha","to":"0.1.0"},)"
                R"({"name":"Zeta","to":"0.2.0"}],)"
                R"("removed":[{"name":"gone","from":"2.0.0"}]})"));
}

// The local entry is installed second but comes first in the signature, since "local:" sorts
// before "moddb:". Its empty version still leaves the "::" in place.
TEST_F(RecoveryServiceTest, TheSignatureIgnoresInstallOrder) {
  configuration_.mods = {Catalog("Beta", "12", "1.0.0"),
                         Local("", "x.zip", "")};
  std::vector<Mod> one = configuration_.ModManifest(ctx_, configuration_.mods);
  std::vector<Mod> other(one.rbegin(), one.rend());
  // A local mod without a name is keyed by its file name.
  EXPECT_EQ(Visible(ConfigurationSignatureInput(one, "1.21.5")),
            "1.21.5|local:x.zip::|moddb:12::1.0.0");
  EXPECT_EQ(ConfigurationSignatureInput(one, "1.21.5"),
            ConfigurationSignatureInput(other, "1.21.5"));
  // Without mods the input is the bare version name, with no trailing separator.
  EXPECT_EQ(ConfigurationSignatureInput({}, "1.21.5"), "1.21.5");
}

TEST_F(RecoveryServiceTest, AHandDeletedSnapshotFallsBackToTheNewestMatch) {
  configuration_.mods = {Catalog("Alpha", "12", "1.0.0")};
  Mod alpha = configuration_.ModManifest(ctx_, configuration_.mods)[0];
  snapshots_.Add("linked", 0, "1.21.5", {alpha});
  Record();
  ASSERT_EQ(repository_.GetLastKnownGood(ctx_, "i1")->snapshot_id, "linked");
  snapshots_.manifests.erase("linked");
  snapshots_.Add("older", 3, "1.21.5", {alpha});
  // Without a difference from the record no suggestion would be published, and the snapshot
  // fallback could not be observed.
  instances_.instance.game_version_id = "v2";

  Make().HandleFailedLaunch(instances_.instance);
  // With the last match gone the same failure still yields a suggestion, only without a snapshot.
  snapshots_.manifests.erase("older");
  service_->HandleFailedLaunch(instances_.instance);
  std::vector<base::json::Json> sent = Events("game:recovery-suggestion");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["snapshotId"], "older");
  EXPECT_EQ(sent[0]["snapshotExists"], true);
  EXPECT_FALSE(sent[1].contains("snapshotId"));
  EXPECT_EQ(sent[1]["snapshotExists"], false);
  // The record and the configuration are the same in both calls, so losing the snapshot must not
  // alter the signature.
  EXPECT_EQ(sent[0]["stateSignature"], sent[1]["stateSignature"]);
}

TEST_F(RecoveryServiceTest, ClearingDropsOnlyTheNamedSnapshot) {
  configuration_.mods = {Catalog("Alpha", "12", "1.0.0")};
  Mod alpha = configuration_.ModManifest(ctx_, configuration_.mods)[0];
  snapshots_.Add("linked", 0, "1.21.5", {alpha});
  Record();
  LastKnownGood before = *repository_.GetLastKnownGood(ctx_, "i1");
  // The id does not match the recorded one, so the link has to stay.
  Make().ClearSnapshotReference(ctx_, "i1", "other");
  EXPECT_EQ(service_->ProtectedSnapshotID(ctx_, "i1"), "linked");
  service_->ClearSnapshotReference(ctx_, "i1", "linked");
  LastKnownGood after = *repository_.GetLastKnownGood(ctx_, "i1");
  EXPECT_EQ(after.snapshot_id, "");
  EXPECT_EQ(after.recorded_at, before.recorded_at);
  EXPECT_EQ(after.mods, before.mods);
  // The one event comes from Record; clearing a reference announces nothing.
  EXPECT_EQ(Events("last-known-good:updated").size(), 1u);
}

// Separates two kinds of absence: an unknown instance is an error, while a known one without a
// record succeeds with empty values.
TEST_F(RecoveryServiceTest, StatusOfAnInstanceWithAndWithoutRecord) {
  base::Result<LastKnownGoodStatus> missing = Make().Status(ctx_, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "INSTANCE_NOT_FOUND: Instance not found");
  base::Result<LastKnownGoodStatus> none = service_->Status(ctx_, "i1");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->game_version, "");
  EXPECT_FALSE(none->matches_current);

  configuration_.mods = {Local("x", "x.zip", "1")};
  Record();
  base::Result<LastKnownGoodStatus> same = service_->Status(ctx_, "i1");
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->matches_current);
  EXPECT_EQ(same->mod_count, 1);
  EXPECT_FALSE(same->snapshot_exists);
}

}  // namespace
}  // namespace kestrune::recovery
