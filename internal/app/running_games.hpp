// Games that outlive the launcher: one note per started game in the data
// folder's "cache/running-games", naming its session, instance, start and
// what identifies its process beyond the id, so that the next start finds
// the games that still run and leaves a reused id alone.
#pragma once

#include <string>
#include <vector>

#include "internal/launching/ports.hpp"

namespace kestrune::app {

class GameIdentityFiles final : public launching::GameIdentities {
 public:
  explicit GameIdentityFiles(std::string folder) : folder_(std::move(folder)) {}

  void Record(const std::string& session_id, const std::string& instance_id,
              base::Time started, int pid) override;
  void Forget(const std::string& session_id) override;
  // The noted games whose process still runs with the noted identity; the
  // notes of every other game are removed.
  std::vector<launching::SurvivingGame> Survivors() const;

 private:
  std::string PathOf(const std::string& session_id) const;
  std::string folder_;
};

}  // namespace kestrune::app
