// The settings services over the stored settings document.
#include "internal/platform/sqlite/setting_rows.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "internal/platform/sqlite/records_testing.hpp"
#include "internal/settings/repository_testing.hpp"
#include "internal/settings/service.hpp"
#include "internal/settings/settings_testing.hpp"

namespace kestrune::settings {
namespace {

using SqliteFactory =
    platform::sqlite::sqlitetest::RowsFactory<Repository,
                                              platform::sqlite::SettingRows>;

// Runs the shared repository contract against SQLite through SqliteFactory, which pairs the
// Repository port with SettingRows. The tests further down cover what the settings services make
// of the stored text.
INSTANTIATE_TYPED_TEST_SUITE_P(Sqlite, SettingsRepositoryContract,
                               SqliteFactory);

// Stands in for the language lookup that Reader takes as its second argument. The text is trimmed
// and lowered before the comparison, so " RU " gives "ru", while "fr" and an empty text both give
// "en".
std::string KnownOrEnglish(std::string_view text) {
  std::string lowered = base::ToLowerAscii(base::TrimSpace(text));
  return lowered == "de" || lowered == "ru" ? lowered : "en";
}

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto database = platform::sqlite::Database::Open(Path());
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a null
    // database_ or store_.
    ASSERT_TRUE(database) << database.error().Text();
    database_ = *database;
    store_ = std::make_shared<platform::sqlite::SettingRows>(database_);
  }
  std::string Path() const { return dir_.path() + "/kestrune.db"; }
  // Reads the raw text behind the services, so a test can tell what was written from what a Reader
  // returns. It uses EXPECT because ASSERT macros need a void function; a failed read is reported
  // and then yields "".
  std::string StoredDocument() {
    auto value = store_->GetSettingValue(ctx_, "settings");
    EXPECT_TRUE(value) << value.error().Text();
    return value.value_or("");
  }

  base::Context ctx_;
  // Declared before database_ and store_: members are destroyed in reverse order, so the folder
  // outlives both users of the file in it.
  platform::sqlite::sqlitetest::TempDir dir_;
  std::shared_ptr<platform::sqlite::Database> database_;
  std::shared_ptr<platform::sqlite::SettingRows> store_;
};

TEST_F(SettingsStoreTest, FreshDatabaseReadsAsDefaultsWithoutWriting) {
  Reader reader(*store_, KnownOrEnglish);
  auto got = reader.Get(ctx_);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(*got, Settings{});
  // An empty text here shows that Get answered from the defaults and left no document behind.
  EXPECT_EQ(StoredDocument(), "");
}

TEST_F(SettingsStoreTest, PartialDocumentKeepsDefaultsAndRepairsAreStored) {
  // Two members are given and the rest are absent. "de" is accepted as it stands, while the sort
  // "Name" is not and has to be repaired.
  ASSERT_TRUE(store_->SetSettingValue(
      ctx_, "settings", R"({"Language":"de","LibrarySort":"Name"})"));
  Reader reader(*store_, KnownOrEnglish);
  auto got = reader.Get(ctx_);
  ASSERT_TRUE(got) << got.error().Text();
  // Apart from the language, the defaults are expected, which includes the default sort in place
  // of "Name".
  Settings expected;
  expected.language = "de";
  EXPECT_EQ(*got, expected);

  auto stored = base::json::Parse(StoredDocument());
  ASSERT_TRUE(stored);
  // Get has written the repair back, so the stored text changes although the test called no setter
  // after its first write.
  EXPECT_EQ((*stored)["LibrarySort"], "lastPlayed");
  EXPECT_EQ(stored->size(), 15u) << "the repaired record is stored whole";
  // The stored text lists the members in the record's field order.
  EXPECT_EQ(
      StoredDocument(),
      R"({"Language":"de","DownloadsParallel":3,"ConfirmDeletion":true,)"
      R"("GlobalLaunchArguments":[],"GlobalEnvironmentVariables":{},)"
      R"("OptimumPath":"","CheckForUpdates":true,"UpdateChannel":"stable",)"
      R"("SkippedUpdateVersion":"","RichPresenceEnabled":false,)"
      R"("AutomaticSafetySnapshots":true,"AutomaticSnapshotRetention":10,)"
      R"("LibrarySort":"lastPlayed","UIScale":1.0,"CloseToTray":true})");
}

TEST_F(SettingsStoreTest, UnreadableDocumentFailsWithoutBeingOverwritten) {
  ASSERT_TRUE(store_->SetSettingValue(ctx_, "settings", "{not json"));
  Reader reader(*store_, KnownOrEnglish);
  RecordingLimiter limiter;
  Service service(*store_, reader, &limiter);
  auto got = reader.Get(ctx_);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Text().starts_with("decode settings: "))
      << got.error().Text();
  // A setter fails too while the document cannot be decoded. Writing one changed member over
  // defaults would lose whatever the damaged text still holds.
  EXPECT_FALSE(service.SetLibrarySort(ctx_, "name"));
  EXPECT_EQ(StoredDocument(), "{not json");
  // No download limit reaches the limiter when the settings cannot be read.
  EXPECT_TRUE(limiter.Limits().empty());
}

TEST_F(SettingsStoreTest, UpdateSurvivesReopening) {
  Reader reader(*store_, KnownOrEnglish);
  RecordingLimiter limiter;
  Service service(*store_, reader, &limiter);
  Settings s;
  // The capitals are deliberate: KnownOrEnglish turns "RU" into "ru". The values below differ from
  // the defaults of 3 downloads, scale 1.0 and closing to the tray, so a lost member cannot pass
  // unnoticed.
  s.language = "RU";
  s.downloads_parallel = 7;
  s.global_launch_arguments = {"--tracelog"};
  s.global_environment_variables = {{"MESA_GL_VERSION_OVERRIDE", "4.5"}};
  s.ui_scale = 1.25;
  s.close_to_tray = false;
  auto updated = service.Update(ctx_, s);
  ASSERT_TRUE(updated) << updated.error().Text();
  // The braces build a list with the single element 7: the limiter was told the new limit exactly
  // once.
  EXPECT_EQ(limiter.Limits(), std::vector<int>{7});
  // The first handle is closed so that the second one has to find the settings in the file.
  ASSERT_TRUE(database_->Close());

  auto reopened = platform::sqlite::Database::Open(Path());
  ASSERT_TRUE(reopened) << reopened.error().Text();
  platform::sqlite::SettingRows rows(*reopened);
  Reader again(rows, KnownOrEnglish);
  auto got = again.Get(ctx_);
  ASSERT_TRUE(got) << got.error().Text();
  // Compared with what Update returned and not with s, because s still holds "RU".
  EXPECT_EQ(*got, *updated);
  EXPECT_EQ(got->language, "ru");
}

}  // namespace
}  // namespace kestrune::settings
