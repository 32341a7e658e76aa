// A loopback mod database for browser tests, over HTTPS with a certificate
// made for the run. It lists mod 42 ("Forty Two", mod id "fortytwo",
// releases 4200 and the older 4199 for game version 1.21.0, whose files
// "fortytwo-1.0.0.zip" and "fortytwo-0.9.0.zip" it serves) and mod 43, whose
// name, author and texts are written to break out of a page (markup, a script
// end, U+2028 and bytes that are no UTF-8), knows mod 44 ("Held Back",
// release 4400 for 1.21.0), whose file it holds after the first chunk until
// POST /control/release-held (GET /control/transfers/4400 counts the transfers
// of that file begun), and lists the screens' catalog (ScreenMods below: a
// hostile mod 50, mods for game version 1.21.5 among them one with a
// dependency, one whose file stalls after its first chunk and one whose file
// breaks off, a mod with releases for several game versions, thirty fillers
// for a second page, and mod 99, whose details stay while the listing has
// lost it). Writes the server's certificate to DIR/ca.pem, an instance
// package DIR/catalog-mods.kestrune for 1.21.0 that names mod 42 release 4200
// and the unknown mod 404, and one DIR/catalog-mod.kestrune that names only
// mod 42; prints one JSON line
// {"url", "caFile", "package", "importPackage", "requests"} once it listens
// ("requests" is the path of a file that holds the number of requests
// answered so far), and serves until SIGINT or SIGTERM. The test host takes
// the first two as --mod-database-url and --extra-ca-file.
//
//   kestrune-fake-moddb DIR
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "internal/instances/package.hpp"
#include "internal/platform/instancepackage/store.hpp"
#include "internal/platform/modcatalog/fake_moddb_testing.hpp"
#include "testing/fake_server.hpp"
#include "testing/temp_dir.hpp"
#include "velquist/moddb/catalog_testing.hpp"
#include "velquist/modinfo/archive_testing.hpp"

namespace {

namespace fs = std::filesystem;
namespace instances = kestrune::instances;
namespace moddb = velquist::moddb::testkit;
namespace fake = kestrune::platform::modcatalog::testkit;

constexpr char kGameVersion[] = "1.21.0";

// Texts of mod 43; kInvalidBytes stands for "\xff\xfe" in the JSON text,
// which no JSON library writes.
constexpr char kHostileName[] = "<img src=x onerror=\"window.__x=1\">";
constexpr char kHostileAuthor[] = "</script><script>window.__x=1</script>";
constexpr char kInvalidBytes[] = "@INVALID-UTF-8@";
const std::string kHostileText =
    std::string("first line\u2028second line ") + kInvalidBytes + " end";

moddb::FakeMod HostileMod() {
  return moddb::FakeMod(43, kHostileName)
      .Author(kHostileAuthor)
      .Summary(kHostileText);
}

std::string WithInvalidBytes(std::string body) {
  for (size_t at = body.find(kInvalidBytes); at != std::string::npos;
       at = body.find(kInvalidBytes, at)) {
    body.replace(at, sizeof(kInvalidBytes) - 1, "\xff\xfe");
  }
  return body;
}

// The listing of mods 42 and 43, each under the mod id its files declare,
// so that local copies of their releases are found, then `more`.
std::string ListingBody(std::vector<moddb::FakeMod> more) {
  more.insert(more.begin(), {moddb::FakeMod(42, "Forty Two"), HostileMod()});
  nlohmann::json body = nlohmann::json::parse(moddb::CatalogBody(more));
  body["mods"][0]["modidstrs"] = {"fortytwo"};
  body["mods"][1]["modidstrs"] = {"hostile"};
  return body.dump();
}

// Mod 43's details, its one release served from `file_url`.
std::string HostileDetailsBody(const std::string& file_url) {
  nlohmann::json body = nlohmann::json::parse(
      moddb::DetailsBody(43, "hostile", {"1.0.0"}, {kGameVersion}));
  nlohmann::json& mod = body["mod"];
  mod["name"] = kHostileName;
  mod["author"] = kHostileAuthor;
  mod["text"] = kHostileText;
  nlohmann::json& release = mod["releases"][0];
  release["releaseid"] = 4300;
  release["mainfile"] = file_url;
  release["filename"] = "hostile-1.0.0.zip";
  return WithInvalidBytes(body.dump());
}

constexpr char kScreensVersion[] = "1.21.5";

// The release file of catalog mod `id`: a zip whose metadata names it
// "mod<id>", as the listing does, with its dependencies.
std::string ArchiveBody(const fs::path& dir, int64_t id,
                        const std::string& name, const std::string& version,
                        const nlohmann::json& dependencies) {
  const std::string mod_id = "mod" + std::to_string(id);
  const fs::path path = dir / (mod_id + "-" + version + ".zip");
  const nlohmann::json info = {{"modid", mod_id},
                               {"name", name},
                               {"version", version},
                               {"dependencies", dependencies}};
  velquist::modinfo::testkit::WriteArchive(path,
                                           {{"modinfo.json", info.dump()}});
  return testsupport::ReadFile(path);
}

struct ReleaseOf {
  int64_t mod;
  std::string name;
  std::string id;
  std::string version;
  std::vector<std::string> game_versions;
  nlohmann::json dependencies = nlohmann::json::object();
};

fake::FakeRelease Release(const fs::path& dir, const ReleaseOf& r) {
  return {.id = r.id,
          .version = r.version,
          .game_versions = r.game_versions,
          .file_name = "mod" + std::to_string(r.mod) + "-" + r.version + ".zip",
          .body = ArchiveBody(dir, r.mod, r.name, r.version, r.dependencies)};
}

fake::FakeCatalogMod ScreenMod(int64_t id, std::string name,
                               std::vector<fake::FakeRelease> releases) {
  return {.id = id,
          .mod_id_string = "mod" + std::to_string(id),
          .name = std::move(name),
          .releases = std::move(releases),
          .downloads = 1200 * id,
          .last_released = "2026-01-" + std::to_string(10 + id % 20) +
                           " 12:00:00"};
}

// Markup, scripts, frames, styles, forms and addresses that must not act
// in the page, beside one plain https link.
constexpr char kHostileDescription[] =
    "Intro <script>window.__x=1</script>\n\n"
    "<img src=x onerror=\"window.__x=2\">\n\n"
    "<iframe src=\"https://example.org/frame\"></iframe>\n\n"
    "<style>body{display:none}</style>\n\n"
    "<form action=\"https://example.org/form\"><input name=a></form>\n\n"
    "[bad](javascript:alert(1)) [data](data:text/html,hi) "
    "[good](https://example.org/page)";

std::vector<fake::FakeCatalogMod> ScreenMods(const fs::path& dir) {
  const std::string v = kScreensVersion;
  // A mod of one release "1.0.0" for 1.21.5, numbered id * 100.
  auto simple = [&](int64_t id, const std::string& name) {
    return ScreenMod(id, name,
                     {Release(dir, {id, name, std::to_string(id * 100),
                                    "1.0.0", {v}})});
  };
  std::vector<fake::FakeCatalogMod> mods;
  fake::FakeCatalogMod hostile = simple(50, "<img src=x onerror=alert(1)>");
  hostile.author = "<script>alert(1)</script>";
  hostile.text = kHostileDescription;
  hostile.homepage_url = "javascript:alert(1)";
  hostile.source_code_url = "https://example.org/source";
  hostile.screenshots = {"https://127.0.0.1:1/one.png",
                         "https://127.0.0.1:1/two.png",
                         "https://127.0.0.1:1/three.png"};
  mods.push_back(std::move(hostile));

  const ReleaseOf path{
      51, "Stone Path", "5100", "1.0.0", {v}, {{"mod55", "*"}}};
  mods.push_back(ScreenMod(51, path.name, {Release(dir, path)}));
  fake::FakeCatalogMod tiles = simple(52, "Stonework Tiles");
  tiles.releases[0].serving = fake::Serving::kCut;
  mods.push_back(std::move(tiles));
  // Large enough that its first chunk is a tenth of it.
  fake::FakeCatalogMod quarry = simple(53, "Slow Quarry");
  quarry.releases[0].body.resize(160 * 1024, '\0');
  quarry.releases[0].serving = fake::Serving::kHeld;
  mods.push_back(std::move(quarry));

  const std::string tools = "Ancient Tools";
  fake::FakeRelease current =
      Release(dir, {54, tools, "5402", "1.2.0", {v}});
  current.changelog = "<script>window.__x=3</script> faster chisels";
  mods.push_back(ScreenMod(
      54, tools,
      {Release(dir, {54, tools, "5403", "1.3.0-rc.1", {v}}), std::move(current),
       Release(dir, {54, tools, "5401", "1.1.0", {"1.21.4"}}),
       Release(dir, {54, tools, "5400", "1.0.0", {"1.20.0"}})}));
  mods.push_back(simple(55, "Stone Core"));
  for (int64_t id = 100; id < 130; ++id) {
    fake::FakeCatalogMod filler = simple(id, "Filler " + std::to_string(id));
    filler.last_released.clear();
    mods.push_back(std::move(filler));
  }
  return mods;
}

// Listed under /api/mods.
moddb::FakeMod Listed(const fake::FakeCatalogMod& mod) {
  return moddb::FakeMod(mod.id, mod.name)
      .Author(mod.author)
      .Downloads(mod.downloads)
      .Released(mod.last_released);
}

instances::PackageMod CatalogMod(std::string mod_id, std::string release_id,
                                 std::string name) {
  instances::PackageMod mod;
  mod.mod_id = std::move(mod_id);
  mod.version_id = std::move(release_id);
  mod.name = std::move(name);
  mod.version = "1.0.0";
  mod.source = std::string(instances::kPackageSourceModDb);
  mod.enabled = true;
  mod.update_policy = "automatic";
  return mod;
}

base::Status WritePackage(const fs::path& dir, const fs::path& target,
                          std::vector<instances::PackageMod> mods) {
  const fs::path instance = dir / "instance";
  fs::create_directories(instance);
  instances::PackageWriteSource source;
  source.manifest.schema_version = instances::kPackageSchemaVersion;
  source.manifest.name = target.stem().string();
  source.manifest.game_version = {kGameVersion, kGameVersion};
  source.manifest.game_client = "vanilla";
  source.manifest.created_at = base::Now();
  source.manifest.mods = std::move(mods);
  source.instance_dir = instance.string();
  kestrune::platform::instancepackage::Store store(
      [](std::string_view text) { return std::string(text); });
  return store.Write(base::Context::Background(), target.string(), source);
}

// A release file: a zip with the mod's metadata and, when `padding` is
// above 0, that many stored bytes more, so that it takes more than one
// chunk to send.
std::string ReleaseFile(const fs::path& dir, const std::string& mod_id,
                        const std::string& name, size_t padding = 0,
                        const std::string& version = "1.0.0") {
  const fs::path path = dir / (mod_id + ".zip");
  std::vector<velquist::modinfo::testkit::ArchiveEntry> entries = {
      {"modinfo.json", R"({"modid":")" + mod_id + R"(","name":")" + name +
                           R"(","version":")" + version + R"("})"}};
  if (padding > 0) {
    entries.push_back({.name = "padding.bin",
                       .content = std::string(padding, 'k'),
                       .compress = false});
  }
  velquist::modinfo::testkit::WriteArchive(path, entries);
  return testsupport::ReadFile(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 64;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  const fs::path dir = argv[1];
  const fs::path requests = dir / "requests";
  std::atomic<int> answered{0};
  auto counted = [&](httplib::Server::Handler handler) {
    return [&, handler](const httplib::Request& req, httplib::Response& res) {
      handler(req, res);
      std::ofstream(requests) << ++answered;
    };
  };
  fake::FakeModDatabase database;
  database.AddMod(
      {.id = 42,
       .mod_id_string = "fortytwo",
       .name = "Forty Two",
       .releases = {
           {.id = "4200",
            .version = "1.0.0",
            .game_versions = {kGameVersion},
            .file_name = "fortytwo-1.0.0.zip",
            .body = ReleaseFile(dir, "fortytwo", "Forty Two")},
           {.id = "4199",
            .version = "0.9.0",
            .game_versions = {kGameVersion},
            .file_name = "fortytwo-0.9.0.zip",
            .body = ReleaseFile(dir, "fortytwo", "Forty Two", 0, "0.9.0")}}});
  database.AddMod({.id = 44,
                   .mod_id_string = "heldback",
                   .name = "Held Back",
                   .releases = {{.id = "4400",
                                 .version = "1.0.0",
                                 .game_versions = {kGameVersion},
                                 .file_name = "heldback-1.0.0.zip",
                                 .body = ReleaseFile(dir, "heldback",
                                                     "Held Back", 64 * 1024),
                                 .serving = fake::Serving::kHeld}}});
  std::vector<moddb::FakeMod> screens;
  for (fake::FakeCatalogMod& mod : ScreenMods(dir)) {
    screens.push_back(Listed(mod));
    database.AddMod(std::move(mod));
  }
  database.AddMod(ScreenMod(
      99, "Withdrawn",
      {Release(dir, {99, "Withdrawn", "9900", "1.0.0", {kScreensVersion}})}));
  database.on_answer = [&] { std::ofstream(requests) << ++answered; };
  database.Server().Get(
      "/api/mods", counted(testsupport::Respond(
                       200, WithInvalidBytes(ListingBody(screens)))));
  const fake::FakeRelease hostile_release{
      .id = "4300",
      .version = "1.0.0",
      .game_versions = {kGameVersion},
      .file_name = "hostile-1.0.0.zip",
      .body = ReleaseFile(dir, "hostile", "Hostile")};
  database.AddMod({.id = 43,
                   .mod_id_string = "hostile",
                   .name = kHostileName,
                   .releases = {hostile_release}});
  // Ahead of the database's own details, which carry no author or text.
  database.Server().Get(
      "/api/mod/43",
      counted([&database, hostile_release](const httplib::Request&,
                                           httplib::Response& res) {
        res.set_content(HostileDetailsBody(database.FileUrl(hostile_release)),
                        "application/json");
      }));
  database.Server().Get("/control/transfers/4400", [&](const httplib::Request&,
                                                       httplib::Response& res) {
    res.set_content(std::to_string(database.Transfers("4400")), "text/plain");
  });
  database.Server().Post("/control/release-held",
                         [&](const httplib::Request&, httplib::Response& res) {
                           database.ReleaseHeld();
                           res.status = 204;
                         });
  database.Start();

  const fs::path ca = dir / "ca.pem";
  std::ofstream(ca) << database.CertificatePEM();
  std::ofstream(requests) << 0;
  const fs::path package = dir / "catalog-mods.kestrune";
  const fs::path single = dir / "catalog-mod.kestrune";
  for (base::Status written :
       {WritePackage(dir, package,
                     {CatalogMod("42", "4200", "Forty Two"),
                      CatalogMod("404", "1", "Withdrawn")}),
        WritePackage(dir, single, {CatalogMod("42", "4200", "Forty Two")})}) {
    if (!written) {
      std::fprintf(stderr, "write package: %s\n",
                   written.error().Text().c_str());
      return 1;
    }
  }
  const std::string ready =
      base::json::Dump(base::json::Json{{"url", database.ApiUrl()},
                                        {"caFile", ca.string()},
                                        {"package", package.string()},
                                        {"importPackage", single.string()},
                                        {"requests", requests.string()}});
  std::printf("%s\n", ready.c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
