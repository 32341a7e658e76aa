// The application's own facts for the page: names and version.
#pragma once

#include <memory>
#include <string>

#include "internal/transport/bridge/dispatcher.hpp"

namespace kestrune::bridge {

struct AppInfoDTO {
  std::string name;
  std::string short_name;
  std::string version;
  bool unofficial = true;
};

Json ToJson(const AppInfoDTO& info);

class AppController {
 public:
  AppInfoDTO AppInfo() const;

  static void BindTo(Dispatcher& dispatcher,
                     std::shared_ptr<const AppController> controller);
};

}  // namespace kestrune::bridge
