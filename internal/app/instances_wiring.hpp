// The instances feature: its services, the cover handler, and the gate,
// the instance lock and the version lookup as the instance services see
// them.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/instances/ports.hpp"
#include "internal/instances/services.hpp"
#include "internal/launching/registry.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/transport/bridge/dispatcher.hpp"
#include "internal/transport/bridge/shell_ports.hpp"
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

struct InstanceServices {
  instances::QueryService* instance_query = nullptr;
  instances::CreateService* instance_create = nullptr;
  instances::UpdateService* instance_update = nullptr;
  instances::DeleteService* instance_delete = nullptr;
  instances::CloneService* instance_clone = nullptr;
};

struct InstanceCoverServices {
  // Serves the instance covers to the page.
  bridge::AssetHandler* instance_covers = nullptr;
};

// Instance records, their folders, covers, deletion and cloning; after
// the game versions, the credentials and launching, whose registry is the
// instances' lock, and the snapshots, whose safety snapshot precedes a
// change of game version.
void WireInstances(Core& core, Services& services);

// The handler that serves instance covers to the page; after the
// instances.
void WireInstanceCovers(Core& core, Services& services);

// The instance controller, at its place among the controllers.
void BindInstanceController(Core& core, const Services& services,
                            bridge::Dispatcher& controllers);

}  // namespace kestrune::app
