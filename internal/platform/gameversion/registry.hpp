// The per-user registration the official Windows game installer writes, and
// what an install into a launcher folder saves and puts back around it, so
// that a hand-installed copy's registration stays as it was and the
// launcher's own installs leave none. The registry itself is a port: Linux
// has none, and its implementation has nothing registered.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace kestrune::platform::gameversion {

// Registry value types handled.
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

// A missing key or value: base::Is finds it in every such failure.
extern const base::Error kErrRegistryNotFound;

// A value as the registry stores it.
struct RawValue {
  uint32_t type = 0;
  std::string data;  // the raw bytes
  bool operator==(const RawValue&) const = default;
};

// The current user's registry; paths are below HKEY_CURRENT_USER, with "\"
// between keys.
class Registry {
 public:
  virtual ~Registry();
  virtual base::Result<std::vector<std::string>> ListSubkeys(
      const std::string& key) = 0;
  virtual base::Result<std::vector<std::string>> ListValueNames(
      const std::string& key) = 0;
  virtual base::Result<RawValue> ReadValue(const std::string& key,
                                           const std::string& name) = 0;
  // The key must exist (kErrRegistryNotFound otherwise).
  virtual base::Status WriteValue(const std::string& key,
                                  const std::string& name,
                                  const RawValue& value) = 0;
  virtual base::Status DeleteValue(const std::string& key,
                                   const std::string& name) = 0;
  // Deletes a key without subkeys.
  virtual base::Status DeleteKey(const std::string& key) = 0;
};

// Linux: no key exists.
class NothingRegistered final : public Registry {
 public:
  base::Result<std::vector<std::string>> ListSubkeys(
      const std::string& key) override;
  base::Result<std::vector<std::string>> ListValueNames(
      const std::string& key) override;
  base::Result<RawValue> ReadValue(const std::string& key,
                                   const std::string& name) override;
  base::Status WriteValue(const std::string& key, const std::string& name,
                          const RawValue& value) override;
  base::Status DeleteValue(const std::string& key,
                           const std::string& name) override;
  base::Status DeleteKey(const std::string& key) override;
};

// A value decoded by its type.
struct RegistryValue {
  uint32_t data_type = 0;
  std::string text;                // types 1 and 2, as UTF-8
  uint64_t number = 0;             // types 4 and 11
  std::string binary;              // type 3
  std::vector<std::string> list;   // type 7, as UTF-8
  bool operator==(const RegistryValue&) const = default;
};

RegistryValue DecodeValue(const RawValue& raw);
// The raw form to write back; nullopt for a type that is not written back.
std::optional<RawValue> EncodeValue(const RegistryValue& value);

struct RegistryKeySnapshot {
  std::string path;
  bool existed = false;
  std::map<std::string, RegistryValue> values;  // empty when it did not exist
};

// Which values of a key a snapshot keeps and a restore touches.
enum class ValueFilter { kAll, kInnoSetup };

inline constexpr char kUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The installer's registration around one install.
struct InstallerState {
  std::string target_path;
  std::string app_id;  // empty when none was found before the run
  std::optional<RegistryKeySnapshot> directory;  // SOFTWARE\<appID>
  std::optional<RegistryKeySnapshot> uninstall;  // ...\Uninstall\<appID>_is1
};

// The identifier of the first "_is1" uninstall entry whose install location
// is `target` (letter case ignored) or whose display name mentions
// "vintage story"; empty when none.
std::string FindInnoAppId(Registry& registry, const std::string& target);

RegistryKeySnapshot SnapshotKey(Registry& registry, const std::string& path,
                                ValueFilter filter);
InstallerState SnapshotInnoState(Registry& registry, const std::string& target);
// Puts both keys back (a key that did not exist is deleted whole); the
// failures of both are joined.
base::Status Restore(Registry& registry, const InstallerState& state);

}  // namespace kestrune::platform::gameversion
