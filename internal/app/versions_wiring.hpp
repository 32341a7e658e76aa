// The game-version feature's own adapter.
#pragma once

#include "internal/mutations/gate.hpp"
#include "internal/versions/ports.hpp"

namespace kestrune::app {

// The mutation gate as the version services see it.
class VersionsGate final : public versions::MutationGate {
 public:
  explicit VersionsGate(mutations::Gate& gate) : gate_(gate) {}
  base::Status Begin() override { return gate_.Begin(); }
  void End() override { gate_.End(); }

 private:
  mutations::Gate& gate_;
};

}  // namespace kestrune::app
