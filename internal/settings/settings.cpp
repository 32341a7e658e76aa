/*
 * Converts Settings to and from its stored JSON object. Both functions spell the member names
 * separately, so a name changed in one alone breaks the round trip without an error: the reader
 * ignores the unknown member and the field keeps its earlier value. A new field needs a line in
 * each.
 */
#include "internal/settings/settings.hpp"

namespace kestrune::settings {

base::json::OrderedJson ToDocument(const Settings& s) {
  // Starting from an explicit object fixes the type; the assignments below then set the member
  // order.
  base::json::OrderedJson doc = base::json::OrderedJson::object();
  doc["Language"] = s.language;
  doc["DownloadsParallel"] = s.downloads_parallel;
  doc["ConfirmDeletion"] = s.confirm_deletion;
  doc["GlobalLaunchArguments"] = s.global_launch_arguments;
  doc["GlobalEnvironmentVariables"] = s.global_environment_variables;
  doc["OptimumPath"] = s.optimum_path;
  doc["CheckForUpdates"] = s.check_for_updates;
  doc["UpdateChannel"] = s.update_channel;
  doc["SkippedUpdateVersion"] = s.skipped_update_version;
  doc["RichPresenceEnabled"] = s.rich_presence_enabled;
  doc["AutomaticSafetySnapshots"] = s.automatic_safety_snapshots;
  doc["AutomaticSnapshotRetention"] = s.automatic_snapshot_retention;
  doc["LibrarySort"] = s.library_sort;
  doc["UIScale"] = s.ui_scale;
  doc["CloseToTray"] = s.close_to_tray;
  return doc;
}

base::Status ReadDocument(const base::json::Json& doc, Settings& s) {
  // A null document counts as nothing stored: it succeeds and leaves every field as the caller set
  // it.
  if (doc.is_null()) return base::Ok();
  if (!doc.is_object()) {
    return base::Fail("json: cannot unmarshal non-object into settings");
  }
  using base::json::Read;
  // Fields are overlaid in place, one by one. With default settings, {"DownloadsParallel": 5}
  // yields 5 there and leaves the language at "en".
  KST_TRY(Read(doc, "Language", s.language));
  KST_TRY(Read(doc, "DownloadsParallel", s.downloads_parallel));
  KST_TRY(Read(doc, "ConfirmDeletion", s.confirm_deletion));
  KST_TRY(Read(doc, "GlobalLaunchArguments", s.global_launch_arguments));
  KST_TRY(
      Read(doc, "GlobalEnvironmentVariables", s.global_environment_variables));
  KST_TRY(Read(doc, "OptimumPath", s.optimum_path));
  KST_TRY(Read(doc, "CheckForUpdates", s.check_for_updates));
  KST_TRY(Read(doc, "UpdateChannel", s.update_channel));
  KST_TRY(Read(doc, "SkippedUpdateVersion", s.skipped_update_version));
  KST_TRY(Read(doc, "RichPresenceEnabled", s.rich_presence_enabled));
  KST_TRY(Read(doc, "AutomaticSafetySnapshots", s.automatic_safety_snapshots));
  KST_TRY(
      Read(doc, "AutomaticSnapshotRetention", s.automatic_snapshot_retention));
  KST_TRY(Read(doc, "LibrarySort", s.library_sort));
  KST_TRY(Read(doc, "UIScale", s.ui_scale));
  KST_TRY(Read(doc, "CloseToTray", s.close_to_tray));
  return base::Ok();
}

}  // namespace kestrune::settings
