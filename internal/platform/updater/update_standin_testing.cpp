// Stands for the launcher in the end-to-end test of an update. Copied into
// an installation folder as `kestrune`, it installs the newest release of a
// fake release feed through the real self-update service (release source,
// download manager, signature check, hand-over), prints each phase on a
// line of its own, then lives on for a while and checks that nothing in
// its folder changed meanwhile.
//
//   kestrune_update_standin DATA API_URL CA_FILE PUBLIC_KEY VERSION LINGER_MS
//
// Exit codes: 0 installed and the folder unchanged while it lived, 1 the
// install failed (the error on standard error), 2 the folder changed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "internal/mutations/gate.hpp"
#include "internal/platform/downloader/http_downloader.hpp"
#include "internal/platform/downloader/manager.hpp"
#include "internal/platform/updater/installer.hpp"
#include "internal/platform/updater/release_source.hpp"
#include "internal/platform/updater/signature.hpp"
#include "internal/platform/updater/updater_testing.hpp"
#include "internal/updates/service.hpp"
#include "internal/updates/updates_testing.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace updater = kestrune::platform::updater;

using testsupport::ReadFile;

// Every file below `folder` with its content.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) {
      out[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: %s DATA API_URL CA_FILE KEY VERSION LINGER_MS\n",
                 argv[0]);
    return 64;
  }
  const std::string data = argv[1];
  const updater::ReleaseHosts hosts{"localhost", "localhost"};
  velquist::vshttp::Client client =
      updater::NewHttpClient(hosts, ReadFile(argv[3]));
  updater::Source source(client,
                         updater::SourceConfig{
                             .endpoint = updater::ReleaseListUrl(
                                 argv[2], updater::testkit::kRepository),
                             .repository = updater::testkit::kRepository,
                             .hosts = hosts,
                         });
  kestrune::platform::downloader::HttpDownloader http(client);
  kestrune::platform::downloader::Manager downloads(http, 1);
  updater::SignatureVerifier verifier =
      updater::NewSignatureVerifier({argv[4]});
  updater::Installer installer;
  kestrune::mutations::Gate gate;
  kestrune::updates::Service service(kestrune::updates::Service::Ports{
      .source = &source,
      .downloader = &downloads,
      .installer = &installer,
      .signature_verifier = &verifier,
      .mutation_gate = &gate,
      .data_root = data,
      .current_version = argv[5],
      .pid = ::getpid(),
  });

  const fs::path folder = fs::canonical("/proc/self/exe").parent_path();
  const auto before = Snapshot(folder);
  base::Status installed =
      service.Install(base::Context::Background(), "stable",
                      [](const kestrune::updates::Progress& p) {
                        std::printf("%s\n", p.phase.c_str());
                        std::fflush(stdout);
                      });
  downloads.Shutdown();
  if (!installed) {
    std::fprintf(stderr, "%s\n", installed.error().Text().c_str());
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[6])));
  return Snapshot(folder) == before ? 0 : 2;
}
