// The news feature: the official feed, its cache and the seen ids.
#pragma once

#include <string>

#include "internal/app/core.hpp"
#include "internal/app/services.hpp"
#include "internal/news/service.hpp"

namespace kestrune::app {

// "Kestrune/<version> (+<project page>)", the project page being the build
// setting KESTRUNE_PROJECT_URL.
std::string NewsUserAgent();

struct NewsServices {
  news::Service* news = nullptr;
};

// The news feed, its cache and the seen ids.
void WireNews(Core& core, Services& services);

}  // namespace kestrune::app
