/*
 * Answers a mod catalog's HTTPS requests from memory, so that a client can be run against slow,
 * broken and oversized downloads. AddMod fills the maps and Start binds two routes: one renders a
 * mod's details with addresses that by default lead to the other, where ServeFile picks a content
 * provider by the release's serving mode. Handlers read the maps without a lock, so these must be
 * complete before Start. The counters and the released flag are shared with the caller's threads
 * under mu_, and cv_ wakes both held transfers and a caller waiting for transfers to begin.
 */
#include "internal/platform/modcatalog/fake_moddb_testing.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>

namespace kestrune::platform::modcatalog::testkit {

namespace {

// One byte past 512 MiB: 512 << 20 is 536870912, so this is 536870913.
constexpr int64_t kTooLarge = (int64_t{512} << 20) + 1;
// kHeld and kThrottled wait only from the second piece on, so a body must be larger than these
// 16384 bytes for either to have an effect.
constexpr size_t kChunk = 16 * 1024;
constexpr size_t kWholeChunk = 1 << 20;

}  // namespace

FakeModDatabase::FakeModDatabase() : server_(testsupport::Scheme::kHttps) {}

// server_ is declared first and so destroyed last, after the maps and the mutex its handlers use;
// stopping here comes before any of them goes away.
FakeModDatabase::~FakeModDatabase() { Stop(); }

void FakeModDatabase::Stop() {
  // Must come before the server stops: stopping does not notify cv_, so a handler in WaitReleased
  // could keep its thread for up to 60 seconds.
  ReleaseHeld();
  server_.Stop();
}

void FakeModDatabase::AddMod(FakeCatalogMod mod) {
  for (FakeRelease& r : mod.releases) {
    // The bytes are moved out before the release is copied below, so files_ and mods_ hold
    // releases without a body and ServeFile takes it from bodies_.
    bodies_[r.id] = std::make_shared<const std::string>(std::move(r.body));
    files_[r.id] = r;
  }
  // This copy has to precede the next statement, which moves mod away. Without an id string the
  // mod is found by its number only.
  if (!mod.mod_id_string.empty()) mods_[mod.mod_id_string] = mod;
  mods_[std::to_string(mod.id)] = std::move(mod);
}

std::string FakeModDatabase::ApiUrl() const {
  return server_.BaseUrl() + "/api";
}

std::string FakeModDatabase::FileUrl(const FakeRelease& release) const {
  if (!release.url.empty()) return release.url;
  // The release id alone: hostile file names stay out of the path.
  return server_.BaseUrl() + "/files/" + release.id + "/file";
}

std::string FakeModDatabase::DetailsBody(const FakeCatalogMod& mod) const {
  nlohmann::json releases = nlohmann::json::array();
  for (const FakeRelease& r : mod.releases) {
    // The id must be a decimal number: std::stoll throws on other text, and the file route matches
    // digits only.
    nlohmann::json release = {{"releaseid", std::stoll(r.id)},
                              {"mainfile", FileUrl(r)},
                              {"filename", r.file_name},
                              {"tags", r.game_versions},
                              {"modversion", r.version},
                              {"created", "2024-03-15 18:20:05"}};
    if (!r.changelog.empty()) release["changelog"] = r.changelog;
    releases.push_back(std::move(release));
  }
  nlohmann::json screenshots = nlohmann::json::array();
  for (const std::string& url : mod.screenshots) {
    screenshots.push_back({{"mainfile", url}});
  }
  nlohmann::json body = {
      {"modid", mod.id},          {"name", mod.name},
      {"author", mod.author},     {"urlalias", ""},
      {"side", "both"},           {"tags", nlohmann::json::array()},
      {"releases", releases},     {"screenshots", screenshots},
      {"text", mod.text},         {"downloads", mod.downloads},
      {"homepageurl", mod.homepage_url},
      {"sourcecodeurl", mod.source_code_url}};
  if (!mod.last_released.empty()) body["lastreleased"] = mod.last_released;
  return nlohmann::json{{"statuscode", "200"}, {"mod", body}}.dump();
}

void FakeModDatabase::Start() {
  server_.Get(R"(/api/mod/([^/]+))", [this](const httplib::Request& req,
                                            httplib::Response& res) {
    {
      std::scoped_lock lock(mu_);
      // Counted before the lookup, so a request for an unknown mod counts too.
      ++details_;
    }
    auto it = mods_.find(req.matches[1]);
    if (it == mods_.end()) {
      res.status = 404;
      res.set_content(R"({"statuscode": "404"})", "application/json");
    } else {
      res.set_content(DetailsBody(it->second), "application/json");
    }
    // Runs inside the handler, before httplib sends the response, so a file's bytes have not yet
    // been asked for.
    if (on_answer) on_answer();
  });
  server_.Get(R"(/files/([0-9]+)/.*)",
              [this](const httplib::Request& req, httplib::Response& res) {
                auto it = files_.find(req.matches[1]);
                // An unknown id never reaches ServeFile and so is not counted as a transfer.
                if (it == files_.end()) {
                  res.status = 404;
                } else {
                  ServeFile(it->second, res);
                }
                if (on_answer) on_answer();
              });
  server_.Start();
}

void FakeModDatabase::Begin(const std::string& release_id) {
  {
    std::scoped_lock lock(mu_);
    ++transfers_[release_id];
    // The new transfer is included in the comparison: with two running and a peak of 2, a third
    // makes both 3.
    most_ = std::max(most_, ++running_);
  }
  cv_.notify_all();
}

void FakeModDatabase::End() {
  std::scoped_lock lock(mu_);
  --running_;
}

void FakeModDatabase::WaitReleased() {
  std::unique_lock lock(mu_);
  // After 60 seconds the wait ends without a release and the transfer simply goes on, so a
  // forgotten ReleaseHeld cannot block a server thread forever.
  cv_.wait_for(lock, std::chrono::seconds(60),
               [this] { return released_ || server_.Stopping(); });
}

void FakeModDatabase::ReleaseHeld() {
  {
    std::scoped_lock lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

bool FakeModDatabase::WaitForTransfers(int n) {
  std::unique_lock lock(mu_);
  // Sums transfers begun, finished ones included, so a short transfer that is already over still
  // counts. Begin notifies cv_ after each new one.
  return cv_.wait_for(lock, std::chrono::seconds(30), [&] {
    int total = 0;
    for (const auto& [id, count] : transfers_) total += count;
    return total >= n;
  });
}

int FakeModDatabase::Transfers(const std::string& release_id) const {
  std::scoped_lock lock(mu_);
  auto it = transfers_.find(release_id);
  return it == transfers_.end() ? 0 : it->second;
}

int FakeModDatabase::TotalTransfers() const {
  std::scoped_lock lock(mu_);
  int total = 0;
  for (const auto& [id, count] : transfers_) total += count;
  return total;
}

int FakeModDatabase::MostAtOnce() const {
  std::scoped_lock lock(mu_);
  return most_;
}

int FakeModDatabase::DetailRequests() const {
  std::scoped_lock lock(mu_);
  return details_;
}

// The transfer counts as running from the first byte asked for until the
// provider is done with it.
void FakeModDatabase::ServeFile(const FakeRelease& release,
                                httplib::Response& res) {
  Begin(release.id);
  std::shared_ptr<const std::string> body = bodies_.at(release.id);
  // The flag is shared by all copies of finish, so End runs once per transfer however often finish
  // is called, and running_ stays balanced.
  auto done = std::make_shared<bool>(false);
  auto finish = [this, done] {
    if (!*done) {
      *done = true;
      End();
    }
  };
  const std::string type = "application/zip";
  switch (release.serving) {
    case Serving::kAnnouncedTooLarge:
      res.set_content_provider(
          static_cast<size_t>(kTooLarge), type,
          [](size_t, size_t, httplib::DataSink&) { return false; },
          [finish](bool) { finish(); });
      return;
    case Serving::kStreamedTooLarge: {
      // httplib calls the provider repeatedly, so the count lives outside the call. 512 full
      // blocks of 1 MiB make 536870912 bytes, and the next call sends the single byte left.
      auto sent = std::make_shared<int64_t>(0);
      auto block = std::make_shared<std::string>(1 << 20, 'z');
      res.set_chunked_content_provider(
          type,
          [this, sent, block](size_t, httplib::DataSink& sink) {
            if (server_.Stopping()) return false;
            if (*sent >= kTooLarge) {
              sink.done();
              return true;
            }
            const size_t n = static_cast<size_t>(std::min<int64_t>(
                static_cast<int64_t>(block->size()), kTooLarge - *sent));
            *sent += static_cast<int64_t>(n);
            return sink.write(block->data(), n);
          },
          [finish](bool) { finish(); });
      return;
    }
    case Serving::kNoLength:
      res.set_chunked_content_provider(
          type,
          [body](size_t offset, httplib::DataSink& sink) {
            // Reaching the end must be signalled with done, as no length was stated. A body of
            // 40000 bytes goes out as 16384, 16384 and 7232, then done.
            if (offset >= body->size()) {
              sink.done();
              return true;
            }
            return sink.write(body->data() + offset,
                              std::min(kChunk, body->size() - offset));
          },
          [finish](bool) { finish(); });
      return;
    default:
      break;
  }
  const Serving serving = release.serving;
  res.set_content_provider(
      body->size(), type,
      [this, body, serving](size_t offset, size_t length,
                            httplib::DataSink& sink) {
        if (server_.Stopping()) return false;
        size_t n =
            std::min(length, serving == Serving::kWhole ? kWholeChunk : kChunk);
        // A piece that would cross the middle is not sent at all. With 100000 bytes, three pieces
        // make 49152; a fourth would pass 50000, so the transfer ends there.
        if (serving == Serving::kCut && offset + n > body->size() / 2) {
          return false;  // the connection ends midway
        }
        // The piece at offset 0 goes out at once, so the client has seen data before the transfer
        // stalls.
        if (serving == Serving::kHeld && offset > 0) WaitReleased();
        if (serving == Serving::kThrottled && offset > 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return sink.write(body->data() + offset, n);
      },
      [finish](bool) { finish(); });
}

}  // namespace kestrune::platform::modcatalog::testkit
