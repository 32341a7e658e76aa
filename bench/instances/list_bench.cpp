// InstanceController.ListInstances through the real container's dispatcher
// (the controller, its services, the store and the reply's JSON text), beside
// a reference that reads the same data with one grouped query on its own
// connection to the same database file: every instance column, its mod
// counts and its play time. Libraries of 100, 1,000 and 10,000 instances with
// 15 mods and 30 play sessions each, and 1,000 without any history. Subject
// and reference alternate within each round (which goes first alternates
// too); the figures are medians of the rounds' wall times.
//
//   bench_instances_list [rounds] [largest library]
//
// Everything lives in a temporary home that is removed at the end.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "bench/instances/container_bench.hpp"

namespace {

namespace fs = std::filesystem;
using benchsupport::Die;
using benchsupport::Sqlite;
using benchsupport::Stamp;
using benchsupport::StepAndReset;
using kestrune::bridge::Call;

// Instances, each with its mods and finished play sessions, in one
// transaction beside the running store.
void Seed(Sqlite& sql, const std::string& data_root, int instances, int mods,
          int sessions) {
  sql.Exec("BEGIN IMMEDIATE");
  benchsupport::InsertGameVersion(sql, data_root);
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
    fs::create_directories(fs::path(data_root) / folder);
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

// The same data as the page's list in one statement: every instance column,
// its mod counts and its play time, in the list's order.
constexpr const char* kGroupedQuery = R"sql(
SELECT i.id, i.name, i.description, i.game_version_id, i.game_client,
       i.default_account_id, i.directory, i.cover_path, i.status,
       i.launch_arguments, i.environment_variables, i.is_pinned,
       i.last_played_at, i.created_at, i.updated_at,
       COALESCE(m.total, 0), COALESCE(m.enabled, 0), COALESCE(p.seconds, 0)
FROM instances i
LEFT JOIN (SELECT instance_id, COUNT(*) AS total,
                  SUM(enabled = 1) AS enabled
           FROM installed_mods GROUP BY instance_id) m
  ON m.instance_id = i.id
LEFT JOIN (SELECT instance_id, SUM(duration_sec) AS seconds
           FROM play_sessions GROUP BY instance_id) p
  ON p.instance_id = i.id
ORDER BY rtrim(COALESCE(i.last_played_at, i.created_at), 'Z') DESC
)sql";

size_t RunGrouped(Sqlite& sql) {
  sqlite3_stmt* stmt = sql.Prepare(kGroupedQuery);
  std::vector<std::vector<std::string>> rows;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<std::string>& row = rows.emplace_back();
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const auto* v =
          reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      row.emplace_back(v ? v : "");
    }
  }
  if (rc != SQLITE_DONE) Die(sqlite3_errmsg(sql.db));
  sqlite3_finalize(stmt);
  return rows.size();
}

struct Library {
  int instances;
  int mods;
  int sessions;
};

void Measure(const Library& library, int rounds) {
  benchsupport::ScratchFolder scratch;
  benchsupport::StartedContainer container(scratch.path);
  Sqlite sql(container->data_root() + "/kestrune.db");
  Seed(sql, container->data_root(), library.instances, library.mods,
       library.sessions);
  const Call call{"InstanceController", "ListInstances",
                  base::json::Json::array()};
  size_t listed = 0;
  auto subject = [&] {
    auto reply = container->Controllers().Dispatch(call);
    if (!reply.ok) Die(reply.body);
    listed = reply.body.size();
  };
  size_t grouped = 0;
  auto reference = [&] { grouped = RunGrouped(sql); };
  subject();
  reference();
  std::vector<double> subject_ms, reference_ms;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2 == 0) {
      subject_ms.push_back(benchsupport::Millis(subject));
      reference_ms.push_back(benchsupport::Millis(reference));
    } else {
      reference_ms.push_back(benchsupport::Millis(reference));
      subject_ms.push_back(benchsupport::Millis(subject));
    }
  }
  if (grouped != static_cast<size_t>(library.instances) || listed == 0) {
    Die("the reference or the list read the wrong rows");
  }
  const double s = benchsupport::Median(subject_ms);
  const double g = benchsupport::Median(reference_ms);
  std::printf(
      "%6d instances, %2d mods, %2d sessions: ListInstances %9.2f ms  "
      "grouped query %8.2f ms  ratio %6.2f\n",
      library.instances, library.mods, library.sessions, s, g, s / g);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 15;
  const int largest = argc > 2 ? std::atoi(argv[2]) : 10000;
  if (rounds <= 0) Die("rounds must be a positive number");
  benchsupport::ScratchFolder home;
  benchsupport::UseScratchHome(home.path);
  std::printf("medians of %d interleaved rounds, wall time\n", rounds);
  for (const Library& library :
       {Library{100, 15, 30}, Library{1000, 15, 30}, Library{10000, 15, 30},
        Library{1000, 0, 0}}) {
    if (library.instances > largest) continue;
    Measure(library, rounds);
  }
  return 0;
}
