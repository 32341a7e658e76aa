#include "internal/app/settings_wiring.hpp"

#include "internal/app/downloads_wiring.hpp"
#include "internal/app/launching_wiring.hpp"
#include "internal/platform/dataroot/manager.hpp"
#include "internal/platform/dataroot/relocation.hpp"
#include "internal/platform/sqlite/setting_rows.hpp"

namespace kestrune::app {

namespace {

// The data-folder manager as the data-folder service sees it.
class DataRootAdapter final : public settings::DataRoot {
 public:
  explicit DataRootAdapter(const platform::dataroot::Manager& manager)
      : manager_(manager) {}

  base::Status CheckTarget(const std::string& path) override;
  base::Result<std::string> Current() override;
  std::string Home() override;
  base::Result<std::unique_ptr<settings::Relocation>> PrepareRelocation(
      const std::string& path) override;
  base::Result<std::string> ReadError() override;
  bool IsTargetNotWritable(const base::Error& err) override;

 private:
  const platform::dataroot::Manager& manager_;
};

base::Status DataRootAdapter::CheckTarget(const std::string& path) {
  return manager_.CheckTarget(path);
}

base::Result<std::string> DataRootAdapter::Current() {
  return manager_.Current();
}

std::string DataRootAdapter::Home() { return manager_.Home(); }

base::Result<std::unique_ptr<settings::Relocation>>
DataRootAdapter::PrepareRelocation(const std::string& path) {
  KST_ASSIGN(platform::dataroot::Relocation relocation,
             manager_.PrepareRelocation(path));
  return std::unique_ptr<settings::Relocation>(
      std::make_unique<platform::dataroot::Relocation>(std::move(relocation)));
}

base::Result<std::string> DataRootAdapter::ReadError() {
  return manager_.ReadError();
}

bool DataRootAdapter::IsTargetNotWritable(const base::Error& err) {
  return base::Is(err, platform::dataroot::kErrTargetNotWritable);
}

}  // namespace

void WireSettings(Core& core, Services& services) {
  auto& rows = core.keep.Make<platform::sqlite::SettingRows>(core.database);
  // A saved DownloadsParallel changes the shared manager's limit at once.
  auto& service = core.keep.Make<settings::Service>(
      rows, core.settings_reader, services.Get<DownloadServices>().downloads);
  auto& data_root = core.keep.Make<settings::DataRootService>(
      settings::DataRootService::Ports{
          .root = &core.keep.Make<DataRootAdapter>(core.data_root_manager),
          .gate = &core.gate,
          .checker = services.Get<LaunchingServices>().coordinator,
          .workers = &core.workers,
          .events = &core.events,
          .quitter = &core.windows,
          .now = base::Now,
      });
  services.Publish(
      SettingServices{.settings = &service, .data_root = &data_root});
}

}  // namespace kestrune::app
