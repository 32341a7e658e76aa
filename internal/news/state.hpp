// Which news items the user has been shown and has read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace kestrune::news {

struct State {
  std::vector<std::string> known_item_ids;
  std::vector<std::string> seen_item_ids;
};

// The stored form: {"knownItemIds":[...],"seenItemIds":[...]}.
std::string EncodeState(const State& state);
// Reads the stored form; members match case-insensitively and absent or
// null members leave their list empty.
base::Result<State> DecodeState(std::string_view text);

}  // namespace kestrune::news
