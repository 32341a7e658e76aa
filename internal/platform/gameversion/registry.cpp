/*
 * Saves the registry keys an installer is about to change and puts them back afterwards. The
 * application identifier is looked up among the uninstall entries and gives the paths of both
 * keys; their values are decoded into a snapshot and encoded again on restore. The snapshot must
 * be taken before the installer runs and restored after it. When no identifier was found
 * beforehand, the restore searches again and deletes what the run registered. An absent key or
 * value is told apart from other failures by one shared sentinel error.
 */
#include "internal/platform/gameversion/registry.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/utf8.hpp"

namespace kestrune::platform::gameversion {

const base::Error kErrRegistryNotFound =
    base::Sentinel("The system cannot find the file specified.");

Registry::~Registry() = default;

namespace {

base::Error NotFound() { return kErrRegistryNotFound; }

constexpr char kInnoPrefix[] = "Inno Setup: ";

// UTF-16 code units (little-endian; an odd last byte ignored).
std::vector<char16_t> CodeUnits(const std::string& data) {
  std::vector<char16_t> units;
  units.reserve(data.size() / 2);
  for (size_t i = 0; i + 1 < data.size(); i += 2) {
    // The casts to unsigned char stop a byte of 0x80 or more from being sign-extended over the
    // other half. Bytes E9 00 give 0x00E9.
    units.push_back(static_cast<char16_t>(
        static_cast<unsigned char>(data[i]) |
        (static_cast<unsigned char>(data[i + 1]) << 8)));
  }
  return units;
}

// Takes the half-open range [from, to), so callers pass the position of a NUL as `to` and leave it
// out of the text.
std::string Utf8Of(const std::vector<char16_t>& units, size_t from,
                   size_t to) {
  return base::utf8::FromUtf16(
      std::u16string_view(units.data() + from, to - from));
}

// Little-endian UTF-16 code units.
void AppendUtf16(std::string& out, std::string_view utf8) {
  for (char16_t u : base::utf8::ToUtf16(utf8)) {
    out += static_cast<char>(u & 0xff);
    out += static_cast<char>(u >> 8);
  }
}

// Data shorter than the type needs reads as 0. For four bytes, 2A 01 00 00 gives 0x2A + 0x01 * 256
// = 298.
uint64_t LittleEndian(const std::string& data, size_t bytes) {
  if (data.size() < bytes) return 0;
  uint64_t value = 0;
  for (size_t i = 0; i < bytes; ++i) {
    value |= static_cast<uint64_t>(static_cast<unsigned char>(data[i]))
             << (8 * i);
  }
  return value;
}

std::string LittleEndianBytes(uint64_t value, size_t bytes) {
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xff);
  }
  return out;
}

// Under kInnoSetup only names that start with the prefix count, letter case included. Other values
// under the same key are then neither saved nor deleted.
bool Passes(ValueFilter filter, const std::string& name) {
  return filter == ValueFilter::kAll || name.starts_with(kInnoPrefix);
}

// A missing value becomes empty text, so an entry lacking one of its two texts can still be
// matched by the other. Other failures are passed on.
base::Result<std::string> ReadText(Registry& registry, const std::string& key,
                                   const std::string& name) {
  base::Result<RawValue> raw = registry.ReadValue(key, name);
  if (!raw) {
    if (base::Is(raw.error(), kErrRegistryNotFound)) return std::string();
    return base::Fail(raw.error());
  }
  return DecodeValue(*raw).text;
}

// Works depth first, because DeleteKey takes only a key without subkeys. A key that is already
// gone counts as deleted, while another failure below ends the walk and leaves the parent in
// place.
base::Status DeleteTree(Registry& registry, const std::string& path) {
  base::Result<std::vector<std::string>> subkeys = registry.ListSubkeys(path);
  if (!subkeys) {
    if (base::Is(subkeys.error(), kErrRegistryNotFound)) return base::Ok();
    return base::Fail(subkeys.error());
  }
  for (const std::string& name : *subkeys) {
    KST_TRY(DeleteTree(registry, path + "\\" + name));
  }
  base::Status deleted = registry.DeleteKey(path);
  if (!deleted && base::Is(deleted.error(), kErrRegistryNotFound)) {
    return base::Ok();
  }
  return deleted;
}

// Writes the saved values back first, then deletes those that were added since. Failures are
// collected so that one stubborn value does not keep the others from being restored.
base::Status RestoreKey(Registry& registry, const RegistryKeySnapshot& snapshot,
                        ValueFilter filter) {
  // The filter plays no part here: a key that was absent before goes with all its values and
  // subkeys.
  if (!snapshot.existed) return DeleteTree(registry, snapshot.path);
  base::Result<std::vector<std::string>> current =
      registry.ListValueNames(snapshot.path);
  if (!current && base::Is(current.error(), kErrRegistryNotFound)) {
    return base::Ok();  // deleted meanwhile: not re-created
  }
  std::vector<base::Error> errors;
  for (const auto& [name, value] : snapshot.values) {
    std::optional<RawValue> raw = EncodeValue(value);
    // A type that cannot be encoded is left as it stands. Its name is still in the snapshot, which
    // protects it from the deletion below.
    if (!raw) continue;
    if (base::Status wrote = registry.WriteValue(snapshot.path, name, *raw);
        !wrote) {
      errors.push_back(wrote.error());
    }
  }
  // Without the list of present names there is no telling which values were added, so the
  // deletions are skipped and the errors so far returned.
  if (!current) {
    errors.push_back(current.error());
    return base::Fail(base::Join(std::move(errors)));
  }
  for (const std::string& name : *current) {
    // With A and B saved and A, B and C present, only C is deleted, and only if it passes the
    // filter. Names outside the filter were never saved, so their absence from the snapshot proves
    // nothing.
    if (snapshot.values.contains(name) || !Passes(filter, name)) continue;
    base::Status deleted = registry.DeleteValue(snapshot.path, name);
    if (!deleted && !base::Is(deleted.error(), kErrRegistryNotFound)) {
      errors.push_back(deleted.error());
    }
  }
  if (base::Error joined = base::Join(std::move(errors))) {
    return base::Fail(joined);
  }
  return base::Ok();
}

// `existed` stays false, which sends RestoreKey down its delete path.
RegistryKeySnapshot Missing(std::string path) {
  RegistryKeySnapshot snapshot;
  snapshot.path = std::move(path);
  return snapshot;
}

std::string DirectoryKey(const std::string& app_id) {
  return "SOFTWARE\\" + app_id;
}
// Puts back the "_is1" ending that FindInnoAppId cuts off.
std::string UninstallKey(const std::string& app_id) {
  return std::string(kUninstallKey) + "\\" + app_id + "_is1";
}

}  // namespace

// Since listing fails here, FindInnoAppId finds no identifier, and both the snapshot and the
// restore end without touching a key.
base::Result<std::vector<std::string>> NothingRegistered::ListSubkeys(
    const std::string&) {
  return base::Fail(NotFound());
}
base::Result<std::vector<std::string>> NothingRegistered::ListValueNames(
    const std::string&) {
  return base::Fail(NotFound());
}
base::Result<RawValue> NothingRegistered::ReadValue(const std::string&,
                                                    const std::string&) {
  return base::Fail(NotFound());
}
base::Status NothingRegistered::WriteValue(const std::string&,
                                           const std::string&,
                                           const RawValue&) {
  return base::Fail(NotFound());
}
base::Status NothingRegistered::DeleteValue(const std::string&,
                                            const std::string&) {
  return base::Fail(NotFound());
}
base::Status NothingRegistered::DeleteKey(const std::string&) {
  return base::Fail(NotFound());
}

// Fills only the field that belongs to the type. An unhandled type keeps just its number, which
// EncodeValue later answers with nullopt.
RegistryValue DecodeValue(const RawValue& raw) {
  RegistryValue value;
  value.data_type = raw.type;
  switch (raw.type) {
    case kRegSz:
    case kRegExpandSz: {
      const std::vector<char16_t> units = CodeUnits(raw.data);
      // The text ends at the first NUL, or at the end of the data when there is none.
      const auto nul = std::find(units.begin(), units.end(), u'\0');
      value.text = Utf8Of(units, 0, static_cast<size_t>(nul - units.begin()));
      break;
    }
    case kRegBinary:
      value.binary = raw.data;
      break;
    case kRegDword:
      value.number = LittleEndian(raw.data, 4);
      break;
    case kRegQword:
      value.number = LittleEndian(raw.data, 8);
      break;
    case kRegMultiSz: {
      const std::vector<char16_t> units = CodeUnits(raw.data);
      size_t start = 0;
      // Each NUL closes an item, and empty items are dropped. For a NUL b NUL NUL, i = 1 adds "a",
      // i = 3 adds "b", and i = 4 equals start, so the final terminator adds nothing.
      for (size_t i = 0; i < units.size(); ++i) {
        if (units[i] != u'\0') continue;
        if (i > start) value.list.push_back(Utf8Of(units, start, i));
        start = i + 1;
      }
      break;
    }
    default:
      break;
  }
  return value;
}

std::optional<RawValue> EncodeValue(const RegistryValue& value) {
  RawValue raw;
  raw.type = value.data_type;
  switch (value.data_type) {
    case kRegSz:
    case kRegExpandSz:
      AppendUtf16(raw.data, value.text);
      // Two zero bytes are one UTF-16 NUL: "ab" is stored as 61 00 62 00 00 00.
      raw.data.append(2, '\0');
      return raw;
    case kRegBinary:
      raw.data = value.binary;
      return raw;
    case kRegDword:
      raw.data = LittleEndianBytes(value.number & 0xffffffffu, 4);
      return raw;
    case kRegQword:
      raw.data = LittleEndianBytes(value.number, 8);
      return raw;
    case kRegMultiSz:
      for (const std::string& item : value.list) {
        AppendUtf16(raw.data, item);
        raw.data.append(2, '\0');
      }
      // The extra NUL ends the list after the NUL of the last item. An empty list is this
      // terminator alone.
      raw.data.append(2, '\0');
      return raw;
    default:
      return std::nullopt;
  }
}

std::string FindInnoAppId(Registry& registry, const std::string& target) {
  base::Result<std::vector<std::string>> names =
      registry.ListSubkeys(kUninstallKey);
  if (!names) return "";
  for (const std::string& name : *names) {
    if (!name.ends_with("_is1")) continue;
    const std::string key = std::string(kUninstallKey) + "\\" + name;
    base::Result<std::string> location =
        ReadText(registry, key, "InstallLocation");
    base::Result<std::string> display = ReadText(registry, key, "DisplayName");
    if (!location || !display) continue;
    // Only the stored location is trimmed; `target` is compared as passed, so it must carry no
    // surrounding space.
    const bool same_folder =
        base::EqualFoldAscii(base::TrimSpace(*location), target);
    if (same_folder ||
        base::ToLower(*display).find("vintage story") != std::string::npos) {
      // Drops the four characters of "_is1": "Game_is1" gives "Game".
      return name.substr(0, name.size() - 4);
    }
  }
  return "";
}

RegistryKeySnapshot SnapshotKey(Registry& registry, const std::string& path,
                                ValueFilter filter) {
  RegistryKeySnapshot snapshot;
  snapshot.path = path;
  base::Result<std::vector<std::string>> names = registry.ListValueNames(path);
  if (!names) return snapshot;
  // Set even if the filter lets no value through, so that Restore does not take the key for a new
  // one and delete it.
  snapshot.existed = true;
  for (const std::string& name : *names) {
    if (!Passes(filter, name)) continue;
    base::Result<RawValue> raw = registry.ReadValue(path, name);
    if (raw) snapshot.values.emplace(name, DecodeValue(*raw));
  }
  return snapshot;
}

InstallerState SnapshotInnoState(Registry& registry,
                                 const std::string& target) {
  InstallerState state;
  state.target_path = target;
  state.app_id = FindInnoAppId(registry, target);
  // Both optionals stay empty here, which Restore reads as neither key having existed.
  if (state.app_id.empty()) return state;
  state.directory = SnapshotKey(registry, DirectoryKey(state.app_id),
                                ValueFilter::kInnoSetup);
  state.uninstall =
      SnapshotKey(registry, UninstallKey(state.app_id), ValueFilter::kAll);
  return state;
}

base::Status Restore(Registry& registry, const InstallerState& state) {
  std::string app_id = state.app_id;
  // This second search runs after the installer and can find the identifier it has just
  // registered.
  if (app_id.empty()) app_id = FindInnoAppId(registry, state.target_path);
  if (app_id.empty()) return base::Ok();
  // Without a snapshot the key did not exist before the run.
  const RegistryKeySnapshot directory =
      state.directory.value_or(Missing(DirectoryKey(app_id)));
  const RegistryKeySnapshot uninstall =
      state.uninstall.value_or(Missing(UninstallKey(app_id)));
  // The second key is restored even when the first one failed.
  std::vector<base::Error> errors;
  if (base::Status s = RestoreKey(registry, directory, ValueFilter::kInnoSetup);
      !s) {
    errors.push_back(s.error());
  }
  if (base::Status s = RestoreKey(registry, uninstall, ValueFilter::kAll); !s) {
    errors.push_back(s.error());
  }
  if (base::Error joined = base::Join(std::move(errors))) {
    return base::Fail(joined);
  }
  return base::Ok();
}

}  // namespace kestrune::platform::gameversion
