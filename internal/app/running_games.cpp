#include "internal/app/running_games.hpp"

#include <filesystem>

#include "base/file.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "internal/platform/atomicfile/atomicfile.hpp"
#include "internal/platform/process/survivor.hpp"

namespace kestrune::app {

namespace {

namespace fs = std::filesystem;
using base::json::Json;

class SurvivingProcess final : public launching::Process {
 public:
  explicit SurvivingProcess(std::shared_ptr<platform::process::Survivor> game)
      : game_(std::move(game)) {}
  base::Status Kill() override { return game_->Kill(); }
  int Pid() const override { return static_cast<int>(game_->PID()); }
  base::Status Stop() override { return game_->Kill(); }
  launching::ProcessExit Wait() override {
    platform::process::ExitStatus status = game_->Wait();
    return {status.code, std::move(status.error)};
  }

 private:
  std::shared_ptr<platform::process::Survivor> game_;
};

std::optional<launching::SurvivingGame> Adopted(const fs::path& note) {
  base::Result<std::string> text = base::ReadFile(note.string());
  if (!text) return std::nullopt;
  base::Result<Json> doc = base::json::Parse(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json& d = *doc;
  if (!d["sessionId"].is_string() || !d["instanceId"].is_string() ||
      !d["startedAt"].is_string() || !d["pid"].is_number_integer() ||
      !d["identity"].is_string()) {
    return std::nullopt;
  }
  base::Result<base::Time> started =
      base::ParseRFC3339(d["startedAt"].get<std::string>());
  if (!started) return std::nullopt;
  auto game = platform::process::Adopt(d["pid"].get<pid_t>(),
                                       d["identity"].get<std::string>());
  if (!game) return std::nullopt;
  return launching::SurvivingGame{
      .session_id = d["sessionId"].get<std::string>(),
      .instance_id = d["instanceId"].get<std::string>(),
      .started = *started,
      .process = std::make_shared<SurvivingProcess>(std::move(*game)),
  };
}

}  // namespace

std::string GameIdentityFiles::PathOf(const std::string& session_id) const {
  return folder_ + "/" + session_id + ".json";
}

void GameIdentityFiles::Record(const std::string& session_id,
                               const std::string& instance_id,
                               base::Time started, int pid) {
  Json note{{"sessionId", session_id},
            {"instanceId", instance_id},
            {"startedAt", base::FormatRFC3339Nano(started)},
            {"pid", pid},
            {"identity", platform::process::Identity(pid)}};
  if (base::Status written = platform::atomicfile::Write(
          PathOf(session_id), base::json::Dump(note) + "\n");
      !written) {
    base::log::Warn("could not note the running game",
                    {{"sessionId", session_id}, {"error", written.error()}});
  }
}

void GameIdentityFiles::Forget(const std::string& session_id) {
  std::error_code ec;
  fs::remove(PathOf(session_id), ec);
}

std::vector<launching::SurvivingGame> GameIdentityFiles::Survivors() const {
  std::vector<launching::SurvivingGame> found;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_, ec)) {
    if (entry.path().extension() != ".json") continue;
    if (std::optional<launching::SurvivingGame> game = Adopted(entry.path())) {
      found.push_back(std::move(*game));
    } else {
      std::error_code removed;
      fs::remove(entry.path(), removed);
    }
  }
  return found;
}

}  // namespace kestrune::app
