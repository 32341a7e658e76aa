/*
 * Builds the text of the support log from data the caller has already collected; it reads no file,
 * setting or clock itself. The sections come in a fixed order: header and warnings, game versions,
 * instances, then the launcher log. Names of versions and instances have their control characters
 * escaped, and log entries have the home folder replaced.
 */
#include "internal/transport/bridge/support_log.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace kestrune::bridge {

namespace {

// Characters that continue a file name: a match followed by one of them is
// a longer name that merely starts like the home folder.
bool ContinuesName(char c) {
  // Bytes from 0x80 up belong to multi-byte UTF-8 characters and so continue a name. The cast
  // matters where char is signed: such bytes would be negative and the comparison never true.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

std::string_view Flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string HideHomeFolder(std::string_view text, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  // "/" alone would turn every path into "~..."; it hides nothing.
  if (home.size() <= 1) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // Start of the text not yet copied to the output; everything before it has been written or
  // replaced.
  size_t from = 0;
  // With home "/home/al", the text "/home/al/x" matches at 0 and ends at 8, where "/" follows, so
  // "~" and then "/x" are written. In "/home/alice" an "i" follows, so the match is skipped and
  // its text is copied later.
  for (size_t at = text.find(home); at != std::string_view::npos;
       at = text.find(home, at + 1)) {
    const size_t end = at + home.size();
    // The search moves on by one character, so it can find a match that begins inside a folder
    // already replaced; the first test drops it.
    if (at < from || (end < text.size() && ContinuesName(text[end]))) {
      continue;
    }
    out.append(text, from, at - from);
    out += '~';
    from = end;
  }
  out.append(text, from);
  return out;
}

std::string FormatSupportLog(const SupportLogData& data) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out.append(text);
    out += '\n';
  };
  line("Kestrune Launcher support log");
  line("Generated: " + data.generated_at);
  line("Version: " + data.version);
  line("Platform: " + data.platform);
  line("Built with: " + data.runtime);
  line(fmt::format("File logging: configured={} open={} healthy={}",
                   Flag(data.file_log.configured), Flag(data.file_log.open),
                   Flag(data.file_log.healthy)));
  for (const std::string& warning : data.warnings) line("Warning: " + warning);

  line("");
  line("Installed game versions:");
  if (data.versions.empty()) line("  none");
  // Names come from users and from imported packages: escaped, so that
  // each stays on its line.
  using base::EscapeControls;
  for (const versions::GameVersion& version : data.versions) {
    line(fmt::format("  - {} ({})", EscapeControls(version.name),
                     EscapeControls(version.id)));
  }

  line("");
  line("Instances:");
  if (data.instances.empty()) line("  none");
  for (const SupportLogInstance& instance : data.instances) {
    line(fmt::format("  - {} [{}] mods {} enabled {}",
                     EscapeControls(instance.name),
                     EscapeControls(instance.game_version_id),
                     instance.mod_count, instance.enabled_mod_count));
  }

  line("");
  line("Launcher log:");
  for (const std::string& entry : data.entries) {
    line(HideHomeFolder(entry, data.home_folder));
  }

  line("");
  line("Credentials, account data, and private paths are never included.");
  return out;
}

}  // namespace kestrune::bridge
