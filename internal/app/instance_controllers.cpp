// The instance and instance-package controllers over the instance services,
// the stored mod records, the play-time statistics and the window's
// dialogs, and the cover handler the shells serve covers through.
#include "internal/app/data_import_wiring.hpp"
#include "internal/app/instances_wiring.hpp"
#include "internal/app/launching_wiring.hpp"
#include "internal/app/mods_wiring.hpp"
#include "internal/app/packages_wiring.hpp"
#include "internal/app/shell_wiring.hpp"
#include "internal/platform/confinedfs/confinedfs.hpp"
#include "internal/transport/bridge/instance_controller.hpp"
#include "internal/transport/bridge/instance_cover_handler.hpp"

namespace kestrune::app {

namespace {

// Cover files opened below the instance folder without following any link,
// and judged by the opened file itself.
class ConfinedFiles final : public bridge::ConfinedReader {
 public:
  // Returns the whole file as bytes, or nullopt for every kind of failure: folder not opened, file
  // not opened, not a regular file, too large, or a failed read. The caller cannot tell these
  // cases apart.
  std::optional<std::string> ReadRegularFile(const std::string& folder,
                                             const std::string& rel,
                                             int64_t limit) const override {
    namespace confinedfs = platform::confinedfs;
    // The folder is opened first and rel is then resolved against that handle, not against a
    // joined path string.
    base::Result<confinedfs::Dir> dir = confinedfs::Dir::Open(folder);
    if (!dir) return std::nullopt;
    base::Result<confinedfs::OpenedFile> file = dir->OpenRead(rel);
    // The checks use the info of the already opened file, so a name swapped after the open cannot
    // change the verdict. Directories and devices are turned down here, and a file of exactly
    // limit bytes still passes.
    if (!file || !S_ISREG(file->info.st_mode) || file->info.st_size > limit) {
      return std::nullopt;
    }
    // The read is bounded again, because the file may grow between the size check and this call.
    base::Result<std::string> data =
        confinedfs::ReadAtMost(file->fd.Get(), static_cast<size_t>(limit), rel);
    if (!data) return std::nullopt;
    return std::move(*data);
  }
};

}  // namespace

// Needs InstanceServices to be published already. The handler and its file reader are made in
// core.keep, and only a pointer to the handler is published.
void WireInstanceCovers(Core& core, Services& services) {
  services.Publish(InstanceCoverServices{
      .instance_covers = &core.keep.Make<bridge::InstanceCoverHandler>(
          *services.Get<InstanceServices>().instance_query,
          core.keep.Make<ConfinedFiles>()),
  });
}

// Takes from services what the instance, launching, mod, shell and data import wirings publish, so
// this runs after all five.
void BindInstanceController(Core& core, const Services& services,
                            bridge::Dispatcher& controllers) {
  const InstanceServices& instances = services.Get<InstanceServices>();
  bridge::InstanceController::Ports ports{
      .creator = instances.instance_create,
      .queries = instances.instance_query,
      .updater = instances.instance_update,
      .deleter = instances.instance_delete,
      .cloner = instances.instance_clone,
      .sessions = services.Get<LaunchingServices>().statistics,
      .mod_counter = services.Get<ModServices>().mods,
      .dialogs = &core.keep.Make<bridge::CoverDialog>(
          *services.Get<ShellServices>().dialogs),
      .migration = services.Get<DataImportServices>().data_import,
      .lifecycle = &core.workers,
  };
  // The dispatcher receives shared ownership of the controller, while the ports still point at
  // core.workers and at objects kept elsewhere, which have to outlive it.
  bridge::InstanceController::BindTo(
      controllers, std::make_shared<bridge::InstanceController>(ports));
}

// Unlike the instance controller, this one takes the shell's dialogs directly, without a
// CoverDialog around them.
void BindInstancePackageController(Core& core, const Services& services,
                                   bridge::Dispatcher& controllers) {
  bridge::InstancePackageController::BindTo(
      controllers, std::make_shared<bridge::InstancePackageController>(
                       bridge::InstancePackageController::Ports{
                           .packages = services.Get<PackageServices>().packages,
                           .dialogs = services.Get<ShellServices>().dialogs,
                           .lifecycle = &core.workers,
                       }));
}

}  // namespace kestrune::app
