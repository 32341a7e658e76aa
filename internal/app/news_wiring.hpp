// The news feed's user agent, which the news wiring gives its client.
#pragma once

#include <string>

namespace kestrune::app {

// "Kestrune/<version> (+<project page>)", the project page being the build
// setting KESTRUNE_PROJECT_URL.
std::string NewsUserAgent();

}  // namespace kestrune::app
