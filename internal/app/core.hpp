// What every feature's wiring function works with: the services the start-up
// sequence builds before the features, the settings as start-up read them,
// this run's options, and the keeper that owns what the feature builds.
#pragma once

#include <memory>
#include <string>

#include "internal/app/adapters.hpp"
#include "internal/app/keeper.hpp"
#include "internal/app/options.hpp"
#include "internal/app/repairs.hpp"
#include "internal/mutations/gate.hpp"
#include "internal/mutations/slot.hpp"
#include "internal/operations/manager.hpp"
#include "internal/platform/dataroot/manager.hpp"
#include "internal/platform/sqlite/database.hpp"
#include "internal/sessions/service.hpp"
#include "internal/settings/service.hpp"
#include "internal/settings/settings.hpp"
#include "internal/transport/bridge/event_adapter.hpp"
#include "internal/transport/bridge/window_adapter.hpp"
#include "velquist/vshttp/options.hpp"

namespace kestrune::app {

struct Core {
  const Options& options;
  // The PEM text of options.extra_ca_file, read once; empty without one.
  // Every outside service's client trusts it (ServiceOptions).
  const std::string& extra_ca_pem;
  // The data folder of this run, and its manager.
  const std::string& data_root;
  const platform::dataroot::Manager& data_root_manager;
  // The settings as start-up loaded them (DownloadsParallel, language).
  const settings::Settings& settings;
  // Row adapters are made over it: Make<platform::sqlite::XRows>(database).
  const std::shared_ptr<platform::sqlite::Database>& database;
  bridge::EventAdapter& events;
  LifecycleWorkers& workers;
  operations::Manager& operations;
  sessions::Service& sessions;
  settings::Reader& settings_reader;
  bridge::WindowAdapter& windows;
  mutations::Gate& gate;
  mutations::Slot& slot;
  Keeper& keep;
  // Where a feature adds a repair that goes over the whole library.
  StartupRepairs& repairs;
};

// A game-service client's options for this run: `base_url` (empty: the
// client's own address) and the run's extra trust anchor.
velquist::vshttp::Options ServiceOptions(const Core& core,
                                         std::string base_url);

}  // namespace kestrune::app
