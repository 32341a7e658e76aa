// The application's own facts for the page: names and version.
#pragma once

#include <memory>
#include <string>

#include "internal/transport/bridge/dispatcher.hpp"

namespace kestrune::bridge {

struct AppInfoDto {
  std::string name;
  std::string short_name;
  std::string version;
  bool unofficial = true;
};

Json ToJson(const AppInfoDto& info);

class AppController {
 public:
  AppInfoDto AppInfo() const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const AppController> controller);
};

}  // namespace kestrune::bridge
