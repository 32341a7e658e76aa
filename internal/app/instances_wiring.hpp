// The adapters of the instances feature: the gate, the instance lock and
// the version lookup as the instance services see them.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/instances/ports.hpp"
#include "internal/launching/registry.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/versions/capabilities.hpp"

namespace kestrune::app {

class InstancesGate final : public instances::MutationGate {
 public:
  explicit InstancesGate(mutations::Gate& gate) : gate_(gate) {}
  base::Status Begin() override { return gate_.Begin(); }
  void End() override { gate_.End(); }

 private:
  mutations::Gate& gate_;
};

// The running-game registry, the launcher's one instance lock.
class InstanceLock final : public instances::MutationLock {
 public:
  explicit InstanceLock(launching::Registry& registry) : registry_(registry) {}
  base::Result<ReleaseFunc> Guard(std::string_view instance_id,
                                  std::string_view label,
                                  std::string_view running_message) override {
    return registry_.Guard(instance_id, label, running_message);
  }
  base::Result<ReleaseFunc> Lock(std::string_view instance_id,
                                 std::string_view label) override {
    return registry_.Lock(instance_id, label);
  }

 private:
  launching::Registry& registry_;
};

// The game-version facade, whose lookup checks the version on disk.
class InstanceVersions final : public instances::VersionReader {
 public:
  explicit InstanceVersions(versions::Capabilities& versions)
      : versions_(versions) {}
  base::Result<versions::GameVersion> Get(const base::Context& ctx,
                                          std::string_view id) override {
    return versions_.Get(ctx, id);
  }

 private:
  versions::Capabilities& versions_;
};

}  // namespace kestrune::app
