// InstanceController.ListInstances through the real container's dispatcher
// (the controller, its services, the store and the reply's JSON text), beside
// a reference that reads the same data with one grouped query on its own
// connection to the same database file: every instance column, its mod
// counts and its play time. Libraries of 100, 1,000 and 10,000 instances with
// 15 mods and 30 play sessions each, and 1,000 without any history. Subject
// and reference alternate within each round (which goes first alternates
// too); the figures are medians of the rounds' wall times. Beside them,
// where the list's time goes: the store's three reads (instances, mod
// counts, play times) on a second store over the same file, and turning the
// records into the reply's JSON text.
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
#include "internal/platform/sqlite/database.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"
#include "internal/platform/sqlite/session_rows.hpp"
#include "internal/transport/bridge/instance_dto.hpp"

namespace {

namespace fs = std::filesystem;
using benchsupport::Die;
using benchsupport::Sqlite;
using kestrune::bridge::Call;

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

// Medians of `rounds` runs of each part of the list, in milliseconds.
struct Parts {
  double instances = 0, mods = 0, playtime = 0, reply = 0;
};

Parts MeasureParts(const std::string& db_path, int rounds) {
  namespace sqlite = kestrune::platform::sqlite;
  auto opened = sqlite::Database::Open(db_path);
  if (!opened) Die(opened.error().Text());
  sqlite::InstanceRows instances(*opened);
  sqlite::ModRows mods(*opened);
  sqlite::SessionRows sessions(*opened);
  const base::Context ctx;
  std::vector<kestrune::instances::Instance> listed;
  std::vector<double> a, b, c, d;
  for (int r = 0; r < rounds; ++r) {
    a.push_back(benchsupport::Millis([&] { listed = *instances.ListInstances(ctx); }));
    b.push_back(benchsupport::Millis([&] { (void)mods.CountModsByInstance(ctx); }));
    c.push_back(benchsupport::Millis([&] { (void)sessions.PlaytimeByInstance(ctx); }));
    d.push_back(benchsupport::Millis([&] {
      (void)kestrune::bridge::ToJsonText(
          kestrune::bridge::EachAs(listed, kestrune::bridge::ToInstanceDto));
    }));
  }
  (void)(*opened)->Close();
  return {benchsupport::Median(a), benchsupport::Median(b),
          benchsupport::Median(c), benchsupport::Median(d)};
}

void Measure(const Library& library, int rounds) {
  benchsupport::ScratchFolder scratch;
  benchsupport::StartedContainer container(scratch.path);
  Sqlite sql(container->data_root() + "/kestrune.db");
  benchsupport::SeedLibrary(sql, container->data_root(), library.instances,
                            library.mods, library.sessions);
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
  const benchsupport::Rounds times = benchsupport::Interleaved(
      rounds, [&] { return benchsupport::Millis(subject); },
      [&] { return benchsupport::Millis(reference); });
  if (grouped != static_cast<size_t>(library.instances) || listed == 0) {
    Die("the reference or the list read the wrong rows");
  }
  const double s = benchsupport::Median(times.subject);
  const double g = benchsupport::Median(times.reference);
  std::printf(
      "%6d instances, %2d mods, %2d sessions: ListInstances %9.2f ms  "
      "grouped query %8.2f ms  ratio %6.2f\n",
      library.instances, library.mods, library.sessions, s, g, s / g);
  const Parts parts = MeasureParts(container->data_root() + "/kestrune.db", rounds);
  std::printf(
      "        parts: instances %.2f ms, mod counts %.2f ms, play times "
      "%.2f ms, records to JSON text %.2f ms\n",
      parts.instances, parts.mods, parts.playtime, parts.reply);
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
