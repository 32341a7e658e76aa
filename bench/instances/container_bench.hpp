// What the benchmarks over the real container share: a temporary home, a
// container started without a window, a plain connection to its database
// for seeding and for references, and medians of wall times.
#pragma once

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "bench/instances/timed_command.hpp"
#include "internal/app/container.hpp"
#include "internal/platform/logging/logging.hpp"

namespace benchsupport {

using Clock = std::chrono::steady_clock;

class HeadlessWindow final : public kestrune::bridge::WindowControl {
 public:
  void Show() override {}
  void Hide() override {}
  void Quit() override {}
};

struct Sqlite {
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
      Die("open " + path);
    }
    sqlite3_busy_timeout(db, 10000);
  }
  ~Sqlite() { sqlite3_close_v2(db); }
  void Exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) !=
        SQLITE_OK) {
      std::string text = message ? message : "?";
      sqlite3_free(message);
      Die(sql.substr(0, 60) + ": " + text);
    }
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      Die(sql.substr(0, 60) + ": " + sqlite3_errmsg(db));
    }
    return stmt;
  }
  sqlite3* db = nullptr;
};

inline void StepAndReset(sqlite3* db, sqlite3_stmt* stmt) {
  if (sqlite3_step(stmt) != SQLITE_DONE) Die(sqlite3_errmsg(db));
  sqlite3_reset(stmt);
}

inline std::string Stamp(int64_t seconds) {
  const std::time_t t = 1700000000 + seconds;
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
  return out;
}

inline double Millis(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start)
      .count();
}


// The game version every seeded instance names, installed as a folder with
// its executable so that the version services find it.
inline void InsertGameVersion(Sqlite& sql, const std::string& data_root) {
  const std::filesystem::path exe =
      std::filesystem::path(data_root) / "versions/1.21.5/vintagestory";
  std::filesystem::create_directories(exe.parent_path());
  std::ofstream(exe) << "#!/bin/sh\nexit 0\n";
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  sql.Exec(
      "INSERT INTO game_versions VALUES ('1.21.5', '1.21.5', 'stable', "
      "'linux', 'x64', 'versions/1.21.5', 'versions/1.21.5/vintagestory', "
      "'installed', '2023-11-14T22:13:20Z', NULL, 0)");
}

// Instances, each with its mods and finished play sessions, in one
// transaction beside the running store.
inline void SeedLibrary(Sqlite& sql, const std::string& data_root, int instances, int mods,
          int sessions) {
  sql.Exec("BEGIN IMMEDIATE");
  InsertGameVersion(sql, data_root);
  sqlite3_stmt* instance = sql.Prepare(
      "INSERT INTO instances VALUES (?1, ?2, 'A world of its own', '1.21.5', "
      "'vanilla', NULL, ?3, NULL, 'ready', '[\"--windowed\"]', "
      "'{\"A\":\"1\"}', ?4, ?5, ?6, ?6)");
  sqlite3_stmt* mod = sql.Prepare(
      "INSERT INTO installed_mods VALUES (?1, ?2, ?3, '1.0.0', ?4, ?5, ?6, 1, "
      "'moddb:1:2', 'automatic', 123456, ?7, ?7)");
  sqlite3_stmt* session = sql.Prepare(
      "INSERT INTO play_sessions VALUES (?1, ?2, NULL, '1.21.5', NULL, ?3, ?4, "
      "?5, 0, 0, 0)");
  auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
    sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()),
                      SQLITE_TRANSIENT);
  };
  for (int i = 0; i < instances; ++i) {
    const std::string id = "instance-" + std::to_string(i);
    const std::string folder = "instances/" + id;
    std::filesystem::create_directories(std::filesystem::path(data_root) / folder);
    text(instance, 1, id);
    text(instance, 2, "Instance " + std::to_string(i));
    text(instance, 3, folder);
    sqlite3_bind_int(instance, 4, i % 10 == 0 ? 1 : 0);
    if (sessions > 0) {
      text(instance, 5, Stamp(i * 100 + sessions));
    } else {
      sqlite3_bind_null(instance, 5);
    }
    text(instance, 6, Stamp(i));
    StepAndReset(sql.db, instance);
    for (int m = 0; m < mods; ++m) {
      const std::string name = "mod" + std::to_string(m) + ".zip";
      text(mod, 1, id + "-mod-" + std::to_string(m));
      text(mod, 2, id);
      text(mod, 3, "Mod " + std::to_string(m));
      text(mod, 4, name);
      text(mod, 5, folder + "/Mods/" + name);
      sqlite3_bind_int(mod, 6, m % 3 == 0 ? 0 : 1);
      text(mod, 7, Stamp(i));
      StepAndReset(sql.db, mod);
    }
    for (int s = 0; s < sessions; ++s) {
      text(session, 1, id + "-session-" + std::to_string(s));
      text(session, 2, id);
      text(session, 3, Stamp(i * 100 + s));
      text(session, 4, Stamp(i * 100 + s + 1));
      sqlite3_bind_int(session, 5, 60 + s);
      StepAndReset(sql.db, session);
    }
  }
  for (sqlite3_stmt* s : {instance, mod, session}) sqlite3_finalize(s);
  sql.Exec("COMMIT");
}

// A fresh folder under /tmp, removed again by its owner.
struct ScratchFolder {
  ScratchFolder() {
    char name[] = "/tmp/kst-bench-XXXXXX";
    if (mkdtemp(name) == nullptr) Die("mkdtemp failed");
    path = name;
  }
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  std::string path;
};

// Points HOME and the XDG folders into `home`, so nothing of the real home
// is read or written, and keeps the log quiet: it is not what is measured.
inline void UseScratchHome(const std::string& home) {
  setenv("HOME", home.c_str(), 1);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                           "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const std::string dir = home + "/" + name;
    std::filesystem::create_directories(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    setenv(name, dir.c_str(), 1);
  }
  kestrune::platform::logging::Setup(2000);
  base::log::SetHandler(nullptr);
}

// The real container over a data folder in `scratch`, started without a
// window; shut down when it goes.
class StartedContainer {
 public:
  explicit StartedContainer(const std::string& scratch) {
    auto built = kestrune::app::NewWithHome(scratch + "/home/kestrune");
    if (!built) Die(built.error().Text());
    container_ = std::move(*built);
    container_->Startup(base::Context::Background(), window_);
    if (base::Status started = container_->AwaitStartup(); !started) {
      Die(started.error().Text());
    }
  }
  ~StartedContainer() { container_->Shutdown(base::Context::Background()); }
  kestrune::app::Container& operator*() { return *container_; }
  kestrune::app::Container* operator->() { return container_.get(); }

 private:
  HeadlessWindow window_;
  std::unique_ptr<kestrune::app::Container> container_;
};

}  // namespace benchsupport
