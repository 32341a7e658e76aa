// A loopback mod database for browser tests, over HTTPS with a certificate
// made for the run. It lists mod 42 ("Forty Two", mod id "fortytwo",
// releases 4200 and the older 4199 for game version 1.21.0, whose files
// "fortytwo-1.0.0.zip" and "fortytwo-0.9.0.zip" it serves) and mod 43, whose
// name, author and texts are written to break out of a page (markup, a script
// end, U+2028 and bytes that are no UTF-8), and knows mod 44 ("Held Back",
// release 4400 for 1.21.0), whose file it holds after the first chunk until
// POST /control/release-held (GET /control/transfers/4400 counts the transfers
// of that file begun), and no other mod. Writes the server's certificate to
// DIR/ca.pem, an instance package DIR/catalog-mods.kestrune for 1.21.0 that
// names mod 42 release 4200 and the unknown mod 404, and one
// DIR/catalog-mod.kestrune that names only mod 42; prints one JSON line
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

#include "base/json.hpp"
#include "internal/instances/package.hpp"
#include "internal/platform/instancepackage/store.hpp"
#include "internal/platform/modcatalog/fake_moddb_testing.hpp"
#include "testing/fake_server.hpp"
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
// so that local copies of their releases are found.
std::string ListingBody() {
  nlohmann::json body = nlohmann::json::parse(
      moddb::CatalogBody({moddb::FakeMod(42, "Forty Two"), HostileMod()}));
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
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
  database.on_answer = [&] { std::ofstream(requests) << ++answered; };
  database.Server().Get(
      "/api/mods",
      counted(testsupport::Respond(200, WithInvalidBytes(ListingBody()))));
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
