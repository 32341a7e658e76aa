// A loopback mod database for tests and the browser tests' test program:
// the catalog's mod details over HTTPS on 127.0.0.1 and the release files
// they point at, each served in a chosen way (whole, throttled, held until
// released, cut midway, announced too large, streamed past the size limit,
// without a stated length). It counts the transfers of every file and the
// most that ran at once. Register mods before Start.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/fake_server.hpp"

namespace kestrune::platform::modcatalog::testkit {

enum class Serving {
  kWhole,
  kThrottled,          // small chunks with a pause between them
  kHeld,               // the first chunk, then nothing until ReleaseHeld
  kCut,                // half of the stated length, then the connection ends
  kAnnouncedTooLarge,  // states 512 MiB + 1 and sends nothing
  kStreamedTooLarge,   // 512 MiB + 1 without a stated length
  kNoLength,           // the whole file, chunked
};

struct FakeRelease {
  std::string id;  // release id, a decimal number as text
  std::string version;
  std::vector<std::string> game_versions;
  std::string file_name;
  std::string body;  // the file's bytes
  Serving serving = Serving::kWhole;
  // Empty: the fake's own address of the file.
  std::string url;
  std::string changelog;  // left out of the details when empty
};

struct FakeCatalogMod {
  int64_t id = 0;
  std::string mod_id_string;  // what dependencies name it by; may be empty
  std::string name;
  std::vector<FakeRelease> releases;  // newest first
  std::string author = "someone";
  std::string text;  // the description, as the catalog sends it
  std::string homepage_url;
  std::string source_code_url;
  int64_t downloads = 0;
  std::string last_released;  // "2024-03-15 18:20:05", or none when empty
  std::vector<std::string> screenshots;  // picture addresses
};

class FakeModDatabase {
 public:
  FakeModDatabase();
  ~FakeModDatabase();

  // Served by its number and by its mod id string.
  void AddMod(FakeCatalogMod mod);
  void Start();
  void Stop();

  // "https://127.0.0.1:PORT/api"
  std::string ApiUrl() const;
  std::string FileUrl(const FakeRelease& release) const;
  const std::string& CertificatePEM() const { return server_.CertificatePEM(); }
  // For handlers of its own, registered before Start.
  testsupport::FakeServer& Server() { return server_; }
  // Called after each answer to a details or file request; set before
  // Start.
  std::function<void()> on_answer;

  // Lets every held transfer go on, now and later.
  void ReleaseHeld();
  // Blocks until `n` transfers have begun in all; false after 30 seconds.
  bool WaitForTransfers(int n);
  int Transfers(const std::string& release_id) const;
  int TotalTransfers() const;
  int MostAtOnce() const;
  // Requests of mod details.
  int DetailRequests() const;

 private:
  void ServeFile(const FakeRelease& release, httplib::Response& res);
  void Begin(const std::string& release_id);
  void End();
  void WaitReleased();
  std::string DetailsBody(const FakeCatalogMod& mod) const;

  testsupport::FakeServer server_;
  std::map<std::string, FakeCatalogMod> mods_;  // by number and id string
  std::map<std::string, FakeRelease> files_;    // by release id
  // The bodies, shared by every transfer of a file.
  std::map<std::string, std::shared_ptr<const std::string>> bodies_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int> transfers_;
  int running_ = 0;
  int most_ = 0;
  int details_ = 0;
  bool released_ = false;
};

}  // namespace kestrune::platform::modcatalog::testkit
