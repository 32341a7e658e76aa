// Servers the user keeps as favourites.
#pragma once

#include <optional>
#include <string>

#include "base/text.hpp"

namespace kestrune::servers {

struct FavoriteServer {
  std::string id;
  std::string name;
  std::string address;
  std::optional<std::string> instance_id;  // the instance to join with
  base::Time created_at{};
  base::Time updated_at{};
};

}  // namespace kestrune::servers
