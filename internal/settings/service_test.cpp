/*
 * Tests the reader's repairs, the service's rules and the document format against an in-memory
 * repository that counts its saves and can be made to fail them. Two parameterised suites carry
 * most of the rules: one puts a raw document in the store and reads it, the other changes one
 * valid record and submits it. Both check the save count as well as the result, because whether
 * something was written is part of the contract. The remaining tests cover what happens around a
 * save: its order relative to the limiter, its failure, and the fields it must keep.
 */
#include "internal/settings/service.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "internal/errs/errs.hpp"
#include "internal/settings/settings_testing.hpp"

namespace kestrune::settings {
namespace {

using base::json::Json;

// Enough of the language rules for these tests: the base code of a known
// language, "en" for anything else.
std::string FakeNormalizeLanguage(std::string_view text) {
  std::string lowered = base::ToLowerAscii(base::TrimSpace(text));
  // "pt_BR" has become "pt_br" and is cut at the underscore to "pt". Without a separator
  // find_first_of gives npos, and substr keeps the whole text.
  std::string base_code = lowered.substr(0, lowered.find_first_of("-_"));
  static const std::set<std::string> kKnown = {"en", "de", "ru", "pt"};
  return kKnown.contains(base_code) ? base_code : "en";
}

// Checks, when told the new limit, that the record holding it is stored.
class StoredFirstLimiter final : public DownloadLimiter {
 public:
  explicit StoredFirstLimiter(MemoryRepository& repo) : repo_(repo) {}
  void SetLimit(int limit) override {
    auto doc = repo_.Document();
    // False when nothing is stored yet or the stored count differs, so calling the limiter before
    // the save shows up as false in the list.
    stored_before_limit.push_back(doc && (*doc)["DownloadsParallel"] == limit);
    limits.push_back(limit);
  }
  std::vector<bool> stored_before_limit;
  std::vector<int> limits;

 private:
  MemoryRepository& repo_;
};

class SettingsTest : public ::testing::Test {
 protected:
  // Declaration order matters: the limiter, reader and service hold references to members declared
  // above them.
  base::Context ctx_;
  MemoryRepository repo_;
  StoredFirstLimiter limiter_{repo_};
  Reader reader_{repo_, FakeNormalizeLanguage};
  Service service_{repo_, reader_, &limiter_};
};

TEST_F(SettingsTest, EmptyStoreReadsAsTheDefaultsAndStoresNothing) {
  auto got = reader_.Get(ctx_);
  ASSERT_TRUE(got) << got.error().Text();
  const Settings defaults;
  // Comparing with the defaults alone would not notice a changed default; the literals below pin
  // the values themselves.
  EXPECT_EQ(*got, defaults);
  EXPECT_EQ(got->language, "en");
  EXPECT_EQ(got->downloads_parallel, 3);
  EXPECT_EQ(got->update_channel, "stable");
  EXPECT_EQ(got->library_sort, "lastPlayed");
  EXPECT_EQ(got->automatic_snapshot_retention, 10);
  EXPECT_TRUE(got->close_to_tray);
  EXPECT_FALSE(got->rich_presence_enabled);
  // The defaults already pass every rule, so reading them triggers no repair.
  EXPECT_EQ(repo_.Saves(), 0);
}

TEST_F(SettingsTest, DocumentRoundTripsUnderTheFieldNames) {
  Settings s;
  s.language = "de";
  s.global_launch_arguments = {"--tracelog"};
  s.global_environment_variables = {{"MESA_GL", "4.5"}};
  s.ui_scale = 1.25;
  base::json::OrderedJson ordered = ToDocument(s);
  std::vector<std::string> keys;
  // The ordered form is used here because the sequence of the keys is part of what is checked. A
  // new setting must be added to this list and to the count below.
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "Language", "DownloadsParallel", "ConfirmDeletion",
                      "GlobalLaunchArguments", "GlobalEnvironmentVariables",
                      "OptimumPath", "CheckForUpdates", "UpdateChannel",
                      "SkippedUpdateVersion", "RichPresenceEnabled",
                      "AutomaticSafetySnapshots", "AutomaticSnapshotRetention",
                      "LibrarySort", "UIScale", "CloseToTray"}));
  Json doc = ordered;
  EXPECT_EQ(doc.size(), 15u);
  EXPECT_EQ(doc["Language"], "de");
  EXPECT_EQ(doc["UIScale"], 1.25);
  EXPECT_EQ(doc["GlobalEnvironmentVariables"]["MESA_GL"], "4.5");
  Settings back;
  ASSERT_TRUE(ReadDocument(doc, back));
  EXPECT_EQ(back, s);

  Settings wrong;
  // A value of the wrong type fails the read instead of falling back to the default, and so does a
  // document that is not an object.
  EXPECT_FALSE(ReadDocument(Json{{"DownloadsParallel", "three"}}, wrong));
  EXPECT_FALSE(ReadDocument(Json::array(), wrong));
}

// One stored document, what the reader must hand out for it, and whether the repair must be
// written back.
struct ReadCase {
  const char* name;
  Json document;
  std::function<void(const Settings&)> check;
  bool stores_repair;
};

class ReadRepairTest : public SettingsTest,
                       public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadRepairTest, RepairsWhatIsNotAllowed) {
  const ReadCase& c = GetParam();
  // Placing a document this way does not count as a save, so the count below shows only what the
  // reader wrote.
  repo_.SetDocument(c.document);
  auto got = reader_.Get(ctx_);
  ASSERT_TRUE(got) << got.error().Text();
  c.check(*got);
  EXPECT_EQ(repo_.Saves(), c.stores_repair ? 1 : 0);
  if (c.stores_repair) {
    Settings stored;
    // Read back from the store, because a correct return value does not prove that the same values
    // were written.
    ASSERT_TRUE(ReadDocument(*repo_.Document(), stored));
    EXPECT_EQ(stored.language, got->language);
    EXPECT_EQ(stored.update_channel, got->update_channel);
    EXPECT_EQ(stored.library_sort, got->library_sort);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ReadRepairTest,
    ::testing::Values(
        ReadCase{"OnlyLanguage", Json{{"Language", "de"}},
                 [](const Settings& s) {
                   Settings expected;
                   expected.language = "de";
                   // Compares the whole record, so the fields missing from the document must have
                   // come from the defaults.
                   EXPECT_EQ(s, expected);
                 },
                 false},
        ReadCase{"RegionalLanguage", Json{{"Language", "pt_BR"}},
                 [](const Settings& s) { EXPECT_EQ(s.language, "pt"); }, true},
        ReadCase{
            "SortInOtherCase", Json{{"LibrarySort", "Name"}},
            [](const Settings& s) { EXPECT_EQ(s.library_sort, "lastPlayed"); },
            true},
        ReadCase{
            "EmptySort", Json{{"LibrarySort", ""}},
            [](const Settings& s) { EXPECT_EQ(s.library_sort, "lastPlayed"); },
            true},
        ReadCase{
            "UnknownChannel", Json{{"UpdateChannel", "beta"}},
            [](const Settings& s) { EXPECT_EQ(s.update_channel, "stable"); },
            true},
        ReadCase{"RetentionZero", Json{{"AutomaticSnapshotRetention", 0}},
                 [](const Settings& s) {
                   // Handed out as the default of 10 but not written back: retention is not among
                   // the fields that trigger a save.
                   EXPECT_EQ(s.automatic_snapshot_retention, 10);
                 },
                 false},
        ReadCase{"RetentionTooHigh", Json{{"AutomaticSnapshotRetention", 250}},
                 [](const Settings& s) {
                   EXPECT_EQ(s.automatic_snapshot_retention, 10);
                 },
                 false},
        ReadCase{"OutOfRangeValuesHandedOutAsStored",
                 Json{{"DownloadsParallel", 0},
                      {"UIScale", 3.0},
                      {"OptimumPath", "  /opt/optimum "}},
                 [](const Settings& s) {
                   // The reader applies no limits to these three fields; the range checks and the
                   // trimming belong to Update.
                   EXPECT_EQ(s.downloads_parallel, 0);
                   EXPECT_EQ(s.ui_scale, 3.0);
                   EXPECT_EQ(s.optimum_path, "  /opt/optimum ");
                 },
                 false},
        ReadCase{"NullCollectionsAndUnknownKeys",
                 Json{{"GlobalLaunchArguments", nullptr},
                      {"GlobalEnvironmentVariables", nullptr},
                      {"Theme", "dark"}},
                 [](const Settings& s) {
                   // A null collection reads as an empty one, and the unknown "Theme" key does not
                   // fail the read.
                   EXPECT_TRUE(s.global_launch_arguments.empty());
                   EXPECT_TRUE(s.global_environment_variables.empty());
                 },
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, RepairThatCannotBeStoredFailsTheRead) {
  repo_.SetDocument(Json{{"UpdateChannel", "beta"}});
  // "beta" needs a repair and so a save, which now fails; the reader must pass on that error, not
  // the repaired record.
  repo_.SetFailSaves(true);
  auto got = reader_.Get(ctx_);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "database is locked");
}

Settings Valid() {
  Settings s;
  // Differs from the default of 3, so a 4 arriving at the limiter must come from the submitted
  // record.
  s.downloads_parallel = 4;
  return s;
}

struct UpdateCase {
  const char* name;
  // Applied to the valid record, so whatever it changes is the only possible reason for a refusal.
  std::function<void(Settings&)> change;
  std::string message;  // empty: accepted
};

class UpdateRuleTest : public SettingsTest,
                       public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateRuleTest, AcceptsOrRefusesWithTheRulesMessage) {
  const UpdateCase& c = GetParam();
  Settings s = Valid();
  c.change(s);
  auto updated = service_.Update(ctx_, s);
  if (c.message.empty()) {
    ASSERT_TRUE(updated) << updated.error().Text();
    EXPECT_EQ(repo_.Saves(), 1);
    // Exactly one call with the submitted count, checked for every accepted case and not only for
    // those about downloads.
    EXPECT_EQ(limiter_.limits, std::vector<int>{int(s.downloads_parallel)});
    return;
  }
  ASSERT_FALSE(updated);
  const errs::AppError* app = errs::Find(updated.error());
  ASSERT_NE(app, nullptr) << updated.error().Text();
  EXPECT_EQ(app->code, errs::kValidationError);
  EXPECT_EQ(app->message, c.message);
  EXPECT_FALSE(app->retryable);
  // A refusal must leave no trace: nothing saved and no new limit.
  EXPECT_EQ(repo_.Saves(), 0);
  EXPECT_TRUE(limiter_.limits.empty());
}

// Written out here and not shared with the service, so a change to a message the user sees makes
// these tests fail.
const std::string kParallel = "Parallel downloads must be between 1 and 10";
const std::string kRetention =
    "Automatic snapshots to keep must be between 1 and 100";
const std::string kScale = "UI scale must be between 0.75 and 1.5";
const std::string kChannel = "Update channel must be stable or prerelease";
const std::string kSkipped = "Skipped update version is too long";

INSTANTIATE_TEST_SUITE_P(
    Settings, UpdateRuleTest,
    ::testing::Values(
        UpdateCase{"ParallelZero",
                   [](Settings& s) { s.downloads_parallel = 0; }, kParallel},
        UpdateCase{"ParallelEleven",
                   [](Settings& s) { s.downloads_parallel = 11; }, kParallel},
        UpdateCase{"ParallelOne", [](Settings& s) { s.downloads_parallel = 1; },
                   ""},
        UpdateCase{"ParallelTen",
                   [](Settings& s) { s.downloads_parallel = 10; }, ""},
        UpdateCase{"RetentionZero",
                   [](Settings& s) { s.automatic_snapshot_retention = 0; },
                   kRetention},
        UpdateCase{"RetentionHundred",
                   [](Settings& s) { s.automatic_snapshot_retention = 100; },
                   ""},
        UpdateCase{"ScaleLowest", [](Settings& s) { s.ui_scale = 0.75; }, ""},
        UpdateCase{"ScaleHighest", [](Settings& s) { s.ui_scale = 1.5; }, ""},
        UpdateCase{"ScaleTooLow", [](Settings& s) { s.ui_scale = 0.7; },
                   kScale},
        UpdateCase{"ScaleTooHigh", [](Settings& s) { s.ui_scale = 1.6; },
                   kScale},
        UpdateCase{"ScaleNotANumber",
                   [](Settings& s) {
                     // Every comparison with NaN is false, so a check phrased as "below the
                     // minimum or above the maximum" would let it through.
                     s.ui_scale = std::numeric_limits<double>::quiet_NaN();
                   },
                   kScale},
        UpdateCase{"OnlyTheFirstRuleIsReported",
                   [](Settings& s) {
                     // Both values are out of range; downloads are checked before the scale, so
                     // only that message is expected.
                     s.downloads_parallel = 0;
                     s.ui_scale = 3;
                   },
                   kParallel},
        UpdateCase{"UnknownChannel",
                   [](Settings& s) { s.update_channel = "beta"; }, kChannel},
        UpdateCase{"SkippedVersion64Bytes",
                   [](Settings& s) {
                     // 66 bytes as submitted but 64 once trimmed, which shows that the length is
                     // measured after trimming.
                     s.skipped_update_version =
                         " " + std::string(64, 'v') + " ";
                   },
                   ""},
        UpdateCase{"SkippedVersion65Bytes",
                   [](Settings& s) {
                     // One byte over the limit, with no blanks that trimming could remove.
                     s.skipped_update_version = std::string(65, 'v');
                   },
                   kSkipped},
        UpdateCase{"SkippedVersion22ThreeByteCharacters",
                   [](Settings& s) {
                     s.skipped_update_version.clear();
                     for (int i = 0; i < 22; ++i) {
                       // Three bytes in UTF-8, so 22 of them make 66 bytes: over the limit,
                       // although 22 characters would be well under it.
                       s.skipped_update_version += "\xE2\x82\xAC";  // €
                     }
                   },
                   kSkipped},
        UpdateCase{"VariableNameStartingWithDigit",
                   [](Settings& s) {
                     // Refused by envvars::Clean, whose error Update returns unchanged.
                     s.global_environment_variables = {{"1ABC", "x"}};
                   },
                   // The environment rules' own message.
                   "Environment variable names must use letters, numbers, "
                   "and underscores and cannot start with a number"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, UpdateStoresTheNormalisedRecord) {
  Settings s = Valid();
  s.language = " DE ";
  s.update_channel = "  PreRelease ";
  // The sort is compared exactly, so the capital P makes it unknown and it becomes "lastPlayed"
  // without an error. The channel above is matched in any case.
  s.library_sort = "Playtime";
  s.skipped_update_version = "  1.5.0 ";
  s.optimum_path = "\t/opt/optimum\n";
  // Blanks around a variable name are trimmed before the name is stored.
  s.global_environment_variables = {{" MESA_GL ", "4.5"}};
  auto updated = service_.Update(ctx_, s);
  ASSERT_TRUE(updated) << updated.error().Text();
  EXPECT_EQ(updated->language, "de");
  EXPECT_EQ(updated->update_channel, "prerelease");
  EXPECT_EQ(updated->library_sort, "lastPlayed");
  EXPECT_EQ(updated->skipped_update_version, "1.5.0");
  EXPECT_EQ(updated->optimum_path, "/opt/optimum");
  EXPECT_EQ(updated->global_environment_variables,
            (std::map<std::string, std::string>{{"MESA_GL", "4.5"}}));
  auto read = reader_.Get(ctx_);
  ASSERT_TRUE(read);
  // The stored record reads back unchanged, so the reader found nothing left to repair in it.
  EXPECT_EQ(*read, *updated);
  EXPECT_EQ(limiter_.stored_before_limit, std::vector<bool>{true})
      << "the limit follows the stored record";
}

TEST_F(SettingsTest, FailedSaveLeavesTheDownloadLimitAlone) {
  // The record is valid, so the save is the step that fails, and the limiter must not have been
  // called by then.
  repo_.SetFailSaves(true);
  auto updated = service_.Update(ctx_, Valid());
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().Text(), "database is locked");
  EXPECT_TRUE(limiter_.limits.empty());
}

TEST_F(SettingsTest, ServiceWithoutLimiterStillStores) {
  Service service(repo_, reader_, nullptr);
  ASSERT_TRUE(service.Update(ctx_, Valid()));
  EXPECT_EQ(repo_.Saves(), 1);
}

TEST_F(SettingsTest, SetLibrarySortKeepsTheRestOfTheRecord) {
  Settings s = Valid();
  s.language = "ru";
  s.global_launch_arguments = {"--nosound"};
  // Stores values that differ from the defaults, so that the sort change below could lose them. It
  // is also the single limiter call counted at the end.
  ASSERT_TRUE(service_.Update(ctx_, s));

  auto sorted = service_.SetLibrarySort(ctx_, "playtime");
  ASSERT_TRUE(sorted) << sorted.error().Text();
  EXPECT_EQ(sorted->library_sort, "playtime");
  EXPECT_EQ(sorted->language, "ru");
  EXPECT_EQ(sorted->global_launch_arguments,
            std::vector<std::string>{"--nosound"});
  // Read afresh from the store, to show that the returned record is also the stored one.
  EXPECT_EQ(*reader_.Get(ctx_), *sorted);

  // An unknown sort does not leave the earlier "playtime" in place; it is replaced by the fallback
  // and stored.
  auto capitals = service_.SetLibrarySort(ctx_, "PLAYTIME");
  ASSERT_TRUE(capitals);
  EXPECT_EQ(capitals->library_sort, "lastPlayed");
  EXPECT_EQ(reader_.Get(ctx_)->library_sort, "lastPlayed");
  EXPECT_EQ(limiter_.limits.size(), 1u) << "only Update hands on the limit";
}

TEST(SettingsUpdateChannelTest, AcceptsTheTwoChannelsInAnyCase) {
  // Blank text counts as a choice of stable, not as an unknown channel.
  EXPECT_EQ(*NormalizeUpdateChannel(""), "stable");
  EXPECT_EQ(*NormalizeUpdateChannel(" Stable "), "stable");
  EXPECT_EQ(*NormalizeUpdateChannel("PRERELEASE"), "prerelease");
  auto refused = NormalizeUpdateChannel("nightly");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "VALIDATION_ERROR: Update channel must be stable or prerelease");
}

}  // namespace
}  // namespace kestrune::settings
