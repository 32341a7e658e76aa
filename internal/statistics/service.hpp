// The play-time overview of the statistics page and the per-instance play
// time of the instance list, read from the play sessions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/context.hpp"
#include "base/error.hpp"
#include "internal/sessions/reader.hpp"
#include "internal/statistics/queries.hpp"

namespace kestrune::statistics {

class Service final : public OverviewReader, public PlaytimeReader {
 public:
  explicit Service(sessions::SessionReader& sessions) : sessions_(sessions) {}

  base::Result<Statistics> Overview(const base::Context& ctx) override;
  base::Result<int64_t> InstancePlaytime(const base::Context& ctx,
                                         std::string_view instance_id) override;
  base::Result<std::map<std::string, int64_t>> PlaytimeByInstance(
      const base::Context& ctx) override;

 private:
  sessions::SessionReader& sessions_;
};

}  // namespace kestrune::statistics
