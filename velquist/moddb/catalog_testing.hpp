// Reply bodies of the mod database API, a controllable clock and a gate for
// holding fake replies, for the package's tests and benchmarks. Not part of
// the library.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "testing/fake_server.hpp"
#include "velquist/moddb/moddb.hpp"

namespace velquist::moddb::testkit {

// A catalog entry as the API lists it, built fluently:
// FakeMod(7, "Name").Tags({"Tech"}).Downloads(5).
struct FakeMod {
  FakeMod(int64_t mod_id, std::string mod_name)
      : id(mod_id), name(std::move(mod_name)) {}

  FakeMod& Author(std::string v) { return author = std::move(v), *this; }
  FakeMod& Summary(std::string v) { return summary = std::move(v), *this; }
  FakeMod& Side(std::string v) { return side = std::move(v), *this; }
  FakeMod& Tags(std::vector<std::string> v) {
    return tags = std::move(v), *this;
  }
  FakeMod& Downloads(int64_t v) { return downloads = v, *this; }
  // "2024-03-15 18:20:05"
  FakeMod& Released(std::string v) {
    return last_released = std::move(v), *this;
  }
  FakeMod& Asset(int64_t v) { return asset_id = v, *this; }
  FakeMod& Alias(std::string v) { return url_alias = std::move(v), *this; }
  FakeMod& Type(std::string v) { return type = std::move(v), *this; }

  int64_t id;
  std::string name;
  std::string author = "someone";
  std::string summary;
  std::string side = "both";
  std::vector<std::string> tags;
  int64_t downloads = 0;
  std::string last_released;
  int64_t asset_id = 0;
  std::string url_alias;
  std::string type = "mod";
};

inline nlohmann::json SummaryJson(const FakeMod& m) {
  return {{"modid", m.id},
          {"assetid", m.asset_id},
          {"downloads", m.downloads},
          {"name", m.name},
          {"summary", m.summary},
          {"author", m.author},
          {"side", m.side},
          {"type", m.type},
          {"lastreleased", m.last_released},
          {"modidstrs", {"mod" + std::to_string(m.id)}},
          {"urlalias", m.url_alias.empty() ? nlohmann::json()
                                           : nlohmann::json(m.url_alias)},
          {"logo", nullptr},
          {"tags", m.tags}};
}

inline std::string CatalogBody(const std::vector<FakeMod>& mods,
                               const std::string& status = "200") {
  nlohmann::json list = nlohmann::json::array();
  for (const FakeMod& m : mods) list.push_back(SummaryJson(m));
  return nlohmann::json{{"statuscode", status}, {"mods", list}}.dump();
}

// One mod's details with one release per entry of `versions`, newest first,
// each for the given game versions.
inline std::string DetailsBody(int64_t id, const std::string& slug,
                               const std::vector<std::string>& versions,
                               const std::vector<std::string>& game_versions) {
  nlohmann::json releases = nlohmann::json::array();
  for (size_t i = 0; i < versions.size(); ++i) {
    releases.push_back(
        {{"releaseid", id * 100 + static_cast<int64_t>(i)},
         {"mainfile", "https://files.example/" + versions[i] + ".zip"},
         {"filename", "mod-" + versions[i] + ".zip"},
         {"tags", game_versions},
         {"modversion", versions[i]},
         {"created", "2024-03-15 18:20:05"},
         {"changelog", "changes"}});
  }
  nlohmann::json mod = {{"modid", id},
                        {"name", "Mod " + std::to_string(id)},
                        {"text", "<p>hi</p>"},
                        {"author", "someone"},
                        {"urlalias", slug},
                        {"logofile", "https://img.example/l.png"},
                        {"downloads", 5},
                        {"side", "Both"},
                        {"tags", {"Tech"}},
                        {"releases", releases},
                        {"screenshots", nlohmann::json::array()}};
  return nlohmann::json{{"statuscode", "200"}, {"mod", mod}}.dump();
}

// A clock the test moves by hand.
class ManualClock {
 public:
  base::Time Now() const { return start_ + base::Duration(offset_.load()); }
  void Advance(base::Duration d) { offset_ += d.count(); }

 private:
  base::Time start_ = base::Time(std::chrono::seconds(1'700'000'000));
  std::atomic<int64_t> offset_{0};
};

// Holds fake replies until the test opens it.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
  }
  void Open() {
    {
      std::scoped_lock lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A fake mod database on 127.0.0.1 and clients of it on a manual clock.
// Register handlers on `server` before calling NewClient.
struct FakeApi {
  std::unique_ptr<Client> NewClient() {
    if (server.Port() == 0) server.Start();
    return std::make_unique<Client>(
        vshttp::Options{.base_url = server.BaseUrl() + "/api/",
                        .http = vshttp::Client()},
        [this] { return clock.Now(); });
  }
  // Waits until at least `n` requests arrived; false after `limit`.
  bool WaitForRequests(size_t n,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (server.RequestCount() < n) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Requests that reached `path` (without query).
  size_t Count(std::string_view path) const {
    size_t n = 0;
    for (const auto& r : server.Requests()) n += r.path == path;
    return n;
  }

  testsupport::FakeServer server;
  ManualClock clock;
};

}  // namespace velquist::moddb::testkit
