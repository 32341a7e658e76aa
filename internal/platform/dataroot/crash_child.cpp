// Stands in for the launcher in the crash test: "move HOME TARGET [hold]"
// runs a data-folder move the way the first launcher does (optionally with a
// write transaction left open on the database), and its relaunch starts
// "start HOME", which finishes the move the way the next launcher does.
#include <spawn.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "internal/platform/dataroot/manager.hpp"
#include "internal/platform/dataroot/relocation.hpp"

extern char** environ;

using kestrune::platform::dataroot::Manager;

namespace {

base::Status SpawnStart(const std::string& self, const std::string& home) {
  std::string mode = "start";
  char* argv[] = {const_cast<char*>(self.c_str()), mode.data(),
                  const_cast<char*>(home.c_str()), nullptr};
  pid_t pid;
  int rc = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return base::Fail("spawn failed");
  return base::Ok();
}

// Leaves a transaction open with enough changes to spill pages into the
// database file, so a hot journal exists while the copy runs.
sqlite3* HoldWriteTransaction(const std::string& home) {
  sqlite3* db = nullptr;
  sqlite3_open((home + "/kestrune.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA cache_size=1; BEGIN IMMEDIATE;", nullptr, nullptr,
               nullptr);
  for (int i = 0; i < 2000; ++i) {
    sqlite3_exec(db, "INSERT INTO t(v) VALUES(randomblob(500));", nullptr,
                 nullptr, nullptr);
  }
  return db;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  std::string home = argv[2];
  if (mode == "start") {
    Manager manager(home, nullptr);
    auto root = manager.PrepareStartup();
    if (!root) return 3;
    return manager.FinalizePrevious(nullptr) ? 0 : 4;
  }
  if (mode != "move" || argc < 4) return 2;
  std::string self = argv[0];
  sqlite3* held = argc > 4 ? HoldWriteTransaction(home) : nullptr;
  Manager manager(home, [&] { return SpawnStart(self, home); });
  auto relocation = manager.PrepareRelocation(argv[3]);
  if (!relocation) return 5;
  base::Status ran = relocation->Run(base::Context(), nullptr);
  (void)held;  // the process ends with the transaction still open
  return ran ? 0 : 6;
}
