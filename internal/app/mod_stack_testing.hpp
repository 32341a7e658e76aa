// The real stores beneath the mod services, in a temporary data folder: the
// database and its rows, the mod folders, the operations manager, the
// mutation gate and the running-game registry. Fixtures build the mod
// services they test over these.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "internal/app/data_folder_testing.hpp"
#include "internal/events/recording_publisher.hpp"
#include "internal/launching/registry.hpp"
#include "internal/mods/service.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/operations/manager.hpp"
#include "internal/operations/operations_testing.hpp"
#include "internal/platform/filesystem/mod_file_manager.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/mod_rows.hpp"
#include "internal/platform/sqlite/operation_rows.hpp"
#include "internal/platform/sqlite/version_rows.hpp"

namespace kestrune::app::testkit {

class ModStackTest : public DataFolderTest {
 protected:
  void AddVersion(const std::string& id) {
    versions::GameVersion version;
    version.id = id;
    version.name = id;
    version.installation_dir = root_ + "/versions/" + id;
    version.status = "installed";
    ASSERT_TRUE(version_rows_.SaveVersion(ctx_, version));
  }

  // The installed-mod service's ports over these stores; a fixture adds
  // the catalog, the library or a snapshotter where it tests them.
  mods::Service::Ports ModServicePorts() {
    return mods::Service::Ports{
        .repository = &mod_rows_,
        .files = &files_,
        .operations = &operations_,
        .gate = &gate_,
        .lock = &registry_,
        .events = &events_,
        .now = base::Now,
        .new_id = base::NewId,
    };
  }

  // A ready instance in root/instances/<id> with its Mods folder made;
  // gives that folder's parent.
  std::string AddInstance(const std::string& id, const std::string& name,
                          const std::string& version) {
    instances::Instance instance;
    instance.id = id;
    instance.name = name;
    instance.game_version_id = version;
    instance.game_client = "vanilla";
    instance.directory = root_ + "/instances/" + id;
    instance.status = "ready";
    EXPECT_TRUE(instance_rows_.SaveInstance(ctx_, instance));
    std::filesystem::create_directories(instance.directory + "/Mods");
    return instance.directory;
  }

  platform::sqlite::InstanceRows instance_rows_{db_};
  platform::sqlite::VersionRows version_rows_{db_};
  platform::sqlite::ModRows mod_rows_{db_};
  platform::sqlite::OperationRows operation_rows_{db_};
  platform::filesystem::ModFileManager files_;
  events::RecordingPublisher events_;
  operations::ThreadOwner owner_;
  operations::Manager operations_{operation_rows_, owner_, &events_};
  mutations::Gate gate_;
  mutations::Slot slot_;
  launching::Registry registry_{slot_};
};

}  // namespace kestrune::app::testkit
