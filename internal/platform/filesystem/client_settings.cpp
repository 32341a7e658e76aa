#include "internal/platform/filesystem/client_settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "base/fserror.hpp"
#include "base/json_raw.hpp"
#include "internal/platform/atomicfile/atomicfile.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"

namespace kestrune::platform::filesystem {

namespace json = base::json;
using confinedfs::SystemError;

namespace {

constexpr std::array<std::string_view, 4> kSessionKeys = {
    "sessionkey", "sessionsignature", "playeruid", "playername"};
constexpr std::array<std::string_view, 7> kSanitizedStringKeys = {
    "sessionkey", "sessionsignature", "playeruid",   "playername",
    "useremail",  "mptoken",          "entitlements"};
constexpr std::array<std::string_view, 3> kSanitizedListKeys = {
    "modPaths", "modpaths", "multiplayerservers"};

constexpr std::string_view kStringSettings = "stringsettings";
constexpr std::string_view kStringListSettings = "stringlistsettings";

base::Result<std::string> ReadRegularFile(const std::string& path,
                                          int64_t limit) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    return base::Fail(SystemError("lstat", path, errno));
  }
  if (!S_ISREG(info.st_mode)) return base::Fail("path is not a regular file");
  if (info.st_size > limit) return base::Fail("file is too large");
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return base::Fail(SystemError("open", path, errno));
  confinedfs::Fd file(fd);
  KST_ASSIGN(std::string data,
             confinedfs::ReadAtMost(fd, static_cast<size_t>(limit) + 1, path));
  if (data.size() > static_cast<size_t>(limit)) {
    return base::Fail("file is too large");
  }
  return data;
}

base::Result<json::RawObject> DecodeJsonObject(std::string_view data) {
  json::RawReader reader(data);
  KST_ASSIGN(std::string_view first, reader.Next());
  if (json::IsNull(first)) return base::Fail("value is not an object");
  KST_ASSIGN(json::RawObject object, json::ReadObject(first));
  base::Result<std::string_view> second = reader.Next();
  if (second) return base::Fail("multiple JSON values");
  if (!base::Is(second.error(), json::kEndOfInput)) {
    return base::Fail(second.error());
  }
  return object;
}

// The names of the top-level members that are the section `name`, letter
// case ignored by simple case folding.
std::vector<std::string> MatchingSections(const json::RawObject& object,
                                          std::string_view name) {
  std::vector<std::string> names;
  for (const auto& member : object) {
    if (base::EqualFold(member.first, name)) names.push_back(member.first);
  }
  return names;
}

template <size_t N>
bool StripKeys(json::RawObject& section,
               const std::array<std::string_view, N>& keys) {
  bool removed = false;
  for (auto it = section.begin(); it != section.end();) {
    bool matches = false;
    for (std::string_view key : keys)
      matches = matches || base::EqualFold(it->first, key);
    if (matches) {
      it = section.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

base::Result<std::string> WriteLayout(const json::RawObject& object) {
  base::Result<std::string> compact = json::WriteObject(object);
  if (!compact) return base::Fail("encode client settings");
  return json::Indent(*compact) + "\n";
}

// Strips the session keys from every string-settings section and, with an
// account, writes its session into the preferred one.
base::Status PatchClientSettings(const std::string& path,
                                 const accounts::Account* account) {
  json::RawObject object;
  base::Result<std::string> data = ReadRegularFile(path, kClientSettingsLimit);
  if (!data) {
    if (!base::Is(data.error(), base::kErrNotExist)) {
      return base::Fail(base::Wrap(data.error(), "read client settings"));
    }
    if (account == nullptr) return base::Ok();
  } else {
    base::Result<json::RawObject> decoded = DecodeJsonObject(*data);
    if (!decoded) {
      return base::Fail(base::Wrap(decoded.error(), "invalid client settings"));
    }
    object = std::move(*decoded);
  }

  std::vector<std::pair<std::string, json::RawObject>> sections;
  for (std::string& name : MatchingSections(object, kStringSettings)) {
    const std::string& raw = object.at(name);
    base::Result<json::RawObject> section =
        json::IsNull(raw) ? base::Fail("null") : json::ReadObject(raw);
    if (!section) {
      return base::Fail("client settings stringsettings must be an object");
    }
    sections.emplace_back(std::move(name), std::move(*section));
  }
  bool removed = false;
  for (auto& section : sections) {
    removed = StripKeys(section.second, kSessionKeys) || removed;
  }

  if (account != nullptr) {
    std::string target(kStringSettings);
    for (const auto& section : sections) {
      if (section.first == "stringSettings") target = section.first;
    }
    auto chosen =
        std::find_if(sections.begin(), sections.end(),
                     [&](const auto& s) { return s.first == target; });
    if (chosen == sections.end()) {
      sections.emplace_back(target, json::RawObject{});
      chosen = std::prev(sections.end());
    }
    json::RawObject& into = chosen->second;
    into["sessionkey"] = json::EncodeString(account->session_key);
    into["sessionsignature"] = json::EncodeString(account->session_signature);
    into["playeruid"] = json::EncodeString(account->uid);
    into["playername"] = json::EncodeString(account->username);
  } else if (!removed) {
    return base::Ok();
  }

  for (const auto& [name, section] : sections) {
    base::Result<std::string> encoded = json::WriteObject(section);
    if (!encoded) return base::Fail("encode authentication settings");
    object[name] = std::move(*encoded);
  }
  KST_ASSIGN(std::string layout, WriteLayout(object));
  return atomicfile::Write(path, layout, 0600);
}

std::string MarkerPath(const std::string& path) {
  return path + std::string(kInjectionMarkerSuffix);
}

base::Status RemoveMarker(const std::string& path) {
  std::string marker = MarkerPath(path);
  if (::unlink(marker.c_str()) != 0 && errno != ENOENT) {
    return base::Fail(SystemError("remove", marker, errno));
  }
  return base::Ok();
}

}  // namespace

ClientSettingsService::ClientSettingsService(Clock now)
    : now_(std::move(now)) {}

base::Result<std::function<base::Status()>> ClientSettingsService::Inject(
    const std::string& path, const accounts::Account& account) {
  std::string journal = "{\"version\":1,\"injectedAt\":" +
                        json::EncodeString(base::FormatRFC3339Nano(now_())) +
                        "}\n";
  if (base::Status written = atomicfile::Write(MarkerPath(path), journal, 0600);
      !written) {
    return base::Fail(
        base::Wrap(written.error(), "write authentication injection marker"));
  }
  if (base::Status patched = PatchClientSettings(path, &account); !patched) {
    (void)PatchClientSettings(path, nullptr);
    (void)RemoveMarker(path);
    return base::Fail(patched.error());
  }
  return std::function<base::Status()>([path]() -> base::Status {
    KST_TRY(PatchClientSettings(path, nullptr));
    return RemoveMarker(path);
  });
}

// A missing settings file is no failure of the patch: only the marker goes.
base::Status ClientSettingsService::Clear(const std::string& path) {
  KST_TRY(PatchClientSettings(path, nullptr));
  return RemoveMarker(path);
}

base::Status ClientSettingsService::Reconcile(const std::string& path) {
  return Clear(path);
}

namespace {

template <size_t N>
base::Status SanitizeSections(json::RawObject& object, std::string_view section,
                              const std::array<std::string_view, N>& keys,
                              std::string_view not_object,
                              std::string_view encode_failed) {
  for (const std::string& name : MatchingSections(object, section)) {
    std::string& raw = object.at(name);
    if (json::IsNull(raw)) continue;
    base::Result<json::RawObject> members = json::ReadObject(raw);
    if (!members) return base::Fail(std::string(not_object));
    StripKeys(*members, keys);
    base::Result<std::string> encoded = json::WriteObject(*members);
    if (!encoded) return base::Fail(std::string(encode_failed));
    raw = std::move(*encoded);
  }
  return base::Ok();
}

}  // namespace

base::Result<std::string> SanitizeClientSettings(std::string_view content) {
  base::Result<json::RawObject> object = DecodeJsonObject(content);
  if (!object) {
    return base::Fail(base::Wrap(object.error(), "invalid client settings"));
  }
  KST_TRY(SanitizeSections(*object, kStringSettings, kSanitizedStringKeys,
                           "client settings string settings must be an object",
                           "encode string settings"));
  KST_TRY(
      SanitizeSections(*object, kStringListSettings, kSanitizedListKeys,
                       "client settings string list settings must be an object",
                       "encode string list settings"));
  return WriteLayout(*object);
}

}  // namespace kestrune::platform::filesystem
