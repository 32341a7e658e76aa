/*
 * Connects the page with the launcher's log: it lists recent lines, takes in the page's own
 * messages, opens the log folder and exports a support log. The log, files, dialogs, clock and
 * diagnostic sources are all reached through the ports. An export asks for a path first, then
 * gathers its data, formats it and writes it in one go. Gathering itself cannot fail: a source
 * that cannot be read becomes a warning in the result.
 */
#include "internal/transport/bridge/log_controller.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <optional>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "internal/buildinfo/version.hpp"
#include "internal/errs/errs.hpp"

namespace kestrune::bridge {

namespace {

// Case and surrounding blanks do not matter, so " WARN " is a warning, and an empty level counts
// as info. Any other name, "warning" included, gives nullopt, which WriteLog turns into a
// validation error.
std::optional<int> PageLevel(std::string_view level) {
  const std::string name = base::ToLowerAscii(base::TrimSpace(level));
  if (name == "debug") return base::log::kDebug;
  if (name == "info" || name.empty()) return base::log::kInfo;
  if (name == "warn") return base::log::kWarn;
  if (name == "error") return base::log::kError;
  return std::nullopt;
}

// "kestrune-logs-20260301-140509.txt" for that UTC time.
std::string ExportFileName(base::Time now) {
  // Cut to whole seconds because %S would otherwise print the fraction of a finer clock into the
  // file name.
  return fmt::format("kestrune-logs-{:%Y%m%d-%H%M%S}.txt",
                     std::chrono::floor<std::chrono::seconds>(now));
}

const FileDialog ExportDialog(base::Time now) {
  return FileDialog{
      .title = "Export Kestrune launcher logs",
      .filters = {{"Text files (*.txt)", "*.txt"}},
      .proposed_name = ExportFileName(now),
  };
}

}  // namespace

// Returns a view into `text`, valid only as long as the text is. The result may be shorter than
// `limit`: "aé" takes three bytes, and with a limit of 2 the cut would split the é, so only "a"
// remains.
std::string_view CutAtCodePoint(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  // Back off the continuation bytes: text[end] then starts a sequence, and
  // everything before it is whole.
  while (end > 0 && base::utf8::IsContinuation(text[end])) --end;
  return text.substr(0, end);
}

// Without a lifecycle port, calls run with a background context, which no shut-down cancels.
base::Context LogController::Context() const {
  return p_.lifecycle != nullptr ? p_.lifecycle->Context()
                                 : base::Context::Background();
}

std::vector<std::string> LogController::ListLogs(int64_t limit) const {
  std::vector<std::string> lines = p_.log->ConsoleLines();
  // A limit of zero or less means all lines. Otherwise the oldest go first: with five lines and a
  // limit of 2, the first three are erased and the newest two remain in order.
  if (limit > 0 && static_cast<uint64_t>(limit) < lines.size()) {
    lines.erase(lines.begin(), lines.end() - limit);
  }
  return lines;
}

base::Status LogController::WriteLog(
    std::string level, std::string message,
    std::map<std::string, std::string> attributes) const {
  const std::optional<int> mapped = PageLevel(level);
  if (!mapped) {
    return base::Fail(errs::New(errs::kValidationError,
                                "Unsupported log level: " + level));
  }
  // A view into `message`, which must therefore stay untouched until the text is copied for the
  // logger.
  const std::string_view text = base::TrimSpace(message);
  if (text.empty()) {
    return base::Fail(
        errs::New(errs::kValidationError, "Log message must not be empty"));
  }
  std::vector<base::log::Attr> attrs;
  attrs.reserve(1 + std::min(attributes.size(), kMaxPageLogAttributes));
  attrs.emplace_back("source", "frontend");
  for (auto& [key, value] : attributes) {
    // `attrs` already holds "source", so the comparison is `>` and not `>=`: with a maximum of 2,
    // the loop stops at size 3, after two page attributes. The map is walked in key order, so the
    // surplus dropped is the keys that sort last, and the call still succeeds.
    if (attrs.size() > kMaxPageLogAttributes) break;
    attrs.emplace_back(key, std::move(value));
  }
  // The logger escapes line breaks and control characters in the message,
  // the keys and the values, so the page cannot forge a line.
  base::log::Log(*mapped,
                 std::string(CutAtCodePoint(text, kMaxPageLogMessageBytes)),
                 std::move(attrs));
  return base::Ok();
}

base::Status LogController::OpenLogsDirectory() const {
  const std::string folder = p_.log->Directory();
  if (folder.empty()) {
    return base::Fail(
        errs::New(errs::kValidationError, "Log directory is not configured"));
  }
  // The folder may not exist yet, and it must before the opener can show it. Both failures keep
  // the underlying error as their cause.
  if (base::Status made = p_.files->MakeDirs(folder); !made) {
    return base::Fail(errs::New(errs::kFilePermissionDenied,
                                "Could not create the log directory",
                                made.error()));
  }
  if (base::Status opened = p_.opener->OpenDirectory(folder); !opened) {
    return base::Fail(errs::New(errs::kFilePermissionDenied,
                                "Could not open the log directory",
                                opened.error()));
  }
  return base::Ok();
}

SupportLogData LogController::GatherSupportLog(const base::Context& ctx) const {
  SupportLogData data{
      .generated_at = base::FormatRFC3339(
          std::chrono::floor<std::chrono::seconds>(p_.now())),
      .version = buildinfo::Version(),
      .platform = p_.log->PlatformName(),
      .runtime = p_.log->BuildToolchain(),
      .file_log = p_.log->FileStatus(),
      .home_folder = p_.home_folder,
  };
  if (auto versions = p_.versions(ctx); versions) {
    data.versions = std::move(*versions);
  } else {
    data.warnings.push_back(
        "Could not collect installed game version diagnostics.");
  }
  auto instances = p_.instances(ctx);
  if (!instances) {
    data.warnings.push_back("Could not collect instance diagnostics.");
  } else {
    for (const instances::Instance& instance : *instances) {
      SupportLogInstance entry{.name = instance.name,
                               .game_version_id = instance.game_version_id};
      // An instance whose mods cannot be read is still listed, with its counts left at their
      // defaults. The warning is added for each such instance, so the same text can occur more
      // than once.
      if (auto mods = p_.stored_mods(ctx, instance.id); mods) {
        entry.mod_count = static_cast<int64_t>(mods->size());
        for (const mods::InstalledMod& mod : *mods) {
          if (mod.enabled) ++entry.enabled_mod_count;
        }
      } else {
        base::log::Warn("could not count mods for the support log",
                        {{"instance", instance.id}, {"error", mods.error()}});
        data.warnings.push_back("Could not collect installed mod diagnostics.");
      }
      data.instances.push_back(std::move(entry));
    }
  }
  // Last, so that the warnings gathering logged are in the ring it reads.
  data.entries = p_.log->PlainLines();
  return data;
}

base::Result<std::string> LogController::ExportLogs() const {
  base::Result<std::string> path = p_.dialogs->SaveFile(ExportDialog(p_.now()));
  // A failed dialog and an empty path end alike, as a success with an empty text; nothing is
  // gathered or written then.
  if (!path || path->empty()) return std::string();
  // Gathered only once the path is known, so the export includes what was logged while the dialog
  // was open. The clock is read again here, so the time in the log can be later than the one in
  // the proposed file name.
  const std::string text = FormatSupportLog(GatherSupportLog(Context()));
  KST_TRY(p_.files->Write(*path, text));
  return *path;
}

void LogController::BindTo(Dispatcher& dispatcher,
                           std::shared_ptr<const LogController> c) {
  // The page calls the methods by these texts, so renaming one here breaks its callers even though
  // the code still compiles.
  dispatcher.Bind("LogController")
      .Method("ExportLogs", c, &LogController::ExportLogs)
      .Method("ListLogs", c, &LogController::ListLogs)
      .Method("OpenLogsDirectory", c, &LogController::OpenLogsDirectory)
      .Method("WriteLog", c, &LogController::WriteLog);
}

}  // namespace kestrune::bridge
