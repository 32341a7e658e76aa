// Records with sensible values for the repository tests.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/text.hpp"
#include "internal/accounts/account.hpp"
#include "internal/instances/instance.hpp"
#include "internal/mods/installed_mod.hpp"
#include "internal/platform/sqlite/database_testing.hpp"
#include "internal/recovery/last_known_good.hpp"
#include "internal/servers/favorite_server.hpp"
#include "internal/sessions/play_session.hpp"
#include "internal/versions/game_version.hpp"

namespace kestrune::platform::sqlite::sqlitetest {

// 2026-01-02T03:04:05Z plus the offset.
inline base::Time At(std::chrono::nanoseconds offset = {}) {
  auto parsed = base::ParseRFC3339("2026-01-02T03:04:05Z");
  return *parsed + offset;
}

inline versions::GameVersion Version(const std::string& id,
                                     const std::string& root) {
  versions::GameVersion v;
  v.id = id;
  v.name = "1.20." + id;
  v.channel = "stable";
  v.platform = "linux";
  v.architecture = "amd64";
  v.installation_dir = root + "/versions/" + id;
  v.executable_path = root + "/versions/" + id + "/Vintagestory";
  v.status = "installed";
  v.installed_at = At();
  v.size_bytes = 1234;
  return v;
}

inline instances::Instance Instance(const std::string& id,
                                    const std::string& root,
                                    const std::string& version_id = "v1") {
  instances::Instance i;
  i.id = id;
  i.name = "Instance " + id;
  i.description = "about " + id;
  i.game_version_id = version_id;
  i.game_client = "vanilla";
  i.directory = root + "/instances/" + id;
  i.status = "ready";
  i.launch_arguments = {"--fast"};
  i.environment_variables = {{"A", "1"}};
  i.created_at = At();
  i.updated_at = At();
  return i;
}

inline accounts::Account Account(const std::string& id,
                                 const std::string& display_name) {
  accounts::Account a;
  a.id = id;
  a.username = id + "@example.test";
  a.display_name = display_name;
  a.email = id + "@example.test";
  a.uid = "uid-" + id;
  a.session_key = "secret-key";
  a.session_signature = "secret-signature";
  a.status = "active";
  a.created_at = At();
  a.updated_at = At();
  return a;
}

inline mods::InstalledMod Mod(const std::string& id,
                              const std::string& instance_id,
                              const std::string& name,
                              const std::string& root) {
  mods::InstalledMod m;
  m.id = id;
  m.instance_id = instance_id;
  m.name = name;
  m.version = "1.0.0";
  m.file_name = name + ".zip";
  m.file_path = root + "/instances/" + instance_id + "/Mods/" + name + ".zip";
  m.enabled = true;
  m.managed = true;
  m.source = "catalog";
  m.update_policy = "automatic";
  m.size_bytes = 42;
  m.installed_at = At();
  m.updated_at = At();
  return m;
}

inline sessions::PlaySession Session(const std::string& id,
                                     const std::string& instance_id,
                                     base::Time started_at = At()) {
  sessions::PlaySession s;
  s.id = id;
  s.instance_id = instance_id;
  s.version_id = "v1";
  s.started_at = started_at;
  return s;
}

inline servers::FavoriteServer Server(
    const std::string& id, std::optional<std::string> instance_id = {},
    base::Time at = At()) {
  servers::FavoriteServer s;
  s.id = id;
  s.name = "Server " + id;
  s.address = id + ".example.test:42420";
  s.instance_id = std::move(instance_id);
  s.created_at = at;
  s.updated_at = at;
  return s;
}

inline recovery::LastKnownGood LastKnownGood(const std::string& instance_id,
                                             base::Time recorded_at = At()) {
  recovery::LastKnownGood r;
  r.instance_id = instance_id;
  r.recorded_at = recorded_at;
  r.game_version = "1.20.4";
  return r;
}

// What the records of a repository contract refer to, stored before the
// contract runs.
enum class Refers {
  kNothing,
  kVersion,    // the game version "v1"
  kInstances,  // "v1" and the instances "a", "b", "c", "i" and "j" of it
};

// The factory of a repository contract over a row adapter: each Make gives
// the adapter a database of its own, which goes with the factory.
template <typename Port, typename Rows, Refers kRefers = Refers::kNothing>
struct RowsFactory {
  std::shared_ptr<Port> Make() {
    std::shared_ptr<Database> database = db.Open();
    if (!database) return nullptr;
    if (kRefers != Refers::kNothing) StoreReferences(database);
    return std::make_shared<Rows>(database);
  }

  void StoreReferences(const std::shared_ptr<Database>& database) const {
    base::Context ctx;
    const std::string root = db.DataRoot();
    auto version = VersionRows(database).SaveVersion(ctx, Version("v1", root));
    EXPECT_TRUE(version) << version.error().Text();
    if (kRefers != Refers::kInstances) return;
    for (const char* id : {"a", "b", "c", "i", "j"}) {
      auto saved = InstanceRows(database).SaveInstance(ctx, Instance(id, root));
      EXPECT_TRUE(saved) << saved.error().Text();
    }
  }

  ContractDatabase db;
};

}  // namespace kestrune::platform::sqlite::sqlitetest
