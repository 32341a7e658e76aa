#include "internal/app/adapters.hpp"

#include "internal/errs/errs.hpp"
#include "internal/platform/dataroot/relocation.hpp"

namespace kestrune::app {
namespace {

class RelocationRun final : public settings::Relocation {
 public:
  explicit RelocationRun(platform::dataroot::Relocation relocation)
      : relocation_(std::move(relocation)) {}

  base::Status Run(const base::Context& ctx,
                   const std::function<void(int64_t copied, int64_t total)>&
                       progress) override {
    return relocation_.Run(ctx, progress);
  }

 private:
  platform::dataroot::Relocation relocation_;
};

}  // namespace

bool LifecycleWorkers::Go(base::WorkerFunc work) {
  if (!work) return false;
  return lifecycle_.Go(std::move(work));
}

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
      std::make_unique<RelocationRun>(std::move(relocation)));
}

base::Result<std::string> DataRootAdapter::ReadError() {
  return manager_.ReadError();
}

bool DataRootAdapter::IsTargetNotWritable(const base::Error& err) {
  return base::Is(err, platform::dataroot::kErrTargetNotWritable);
}

}  // namespace kestrune::app
