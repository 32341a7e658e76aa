// A loopback release feed for browser tests: the launcher's repository with
// a test-signed stable release 98.0.0 and a test-signed prerelease
// 99.0.0-beta.1, whose notes carry hostile markup, a mention and an
// outside link for the page's release-notes renderer. Writes the server's certificate to DIR/ca.pem, prints one
// JSON line {"url", "caFile", "publicKey", "stable", "prerelease"} once it
// listens, and serves until SIGINT or SIGTERM. The test host takes them as
// --release-url, --extra-ca-file and --update-public-key.
//
//   kestrune-fake-release DIR
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "base/json.hpp"
#include "internal/platform/updater/updater_testing.hpp"

int main(int argc, char** argv) {
  namespace testkit = kestrune::platform::updater::testkit;
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 64;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  testkit::TestKey key;
  testkit::ReleaseServer server;
  const auto release = [&](const std::string& tag, bool prerelease) {
    return testkit::SignedRelease(
        tag,
        testkit::ReleaseArchive("kestrune-" + tag.substr(1),
                                "#!/bin/sh\nexit 0\n"),
        key, prerelease);
  };
  testkit::FakeRelease prerelease = release("v99.0.0-beta.1", true);
  prerelease.body =
      "Thanks to @someone for the fix.\n\n"
      "<script>window.__kstNotesRan = true</script>\n\n"
      "[x](javascript:alert(1)) and [the notes](https://example.org/notes)\n";
  server.SetReleases({prerelease, release("v98.0.0", false)});
  const std::filesystem::path ca = std::filesystem::path(argv[1]) / "ca.pem";
  std::ofstream(ca) << server.CertificatePEM();
  const std::string ready =
      base::json::Dump(base::json::Json{{"url", server.ApiUrl()},
                                        {"caFile", ca.string()},
                                        {"publicKey", key.PublicKeyLine()},
                                        {"stable", "98.0.0"},
                                        {"prerelease", "99.0.0-beta.1"}});
  std::printf("%s\n", ready.c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  return 0;
}
