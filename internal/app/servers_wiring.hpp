// The servers feature's adapter of the composition root.
#pragma once

#include "internal/mutations/gate.hpp"
#include "internal/servers/service.hpp"

namespace kestrune::app {

// The mutation gate as the favourite-server service sees it.
class ServersGate final : public servers::MutationGate {
 public:
  explicit ServersGate(mutations::Gate& gate) : gate_(gate) {}
  base::Status Begin() override { return gate_.Begin(); }
  void End() override { gate_.End(); }

 private:
  mutations::Gate& gate_;
};

}  // namespace kestrune::app
