// The recovery service as the composition root wires it: its signature is
// the SHA-256 digest of the configuration, whatever the install order.
#include <gtest/gtest.h>

#include "internal/app/recovery_wiring.hpp"
#include "internal/recovery/service.hpp"

namespace kestrune::app {
namespace {

TEST(RecoveryWiringTest, TheSignatureIsTheConfigurationsDigest) {
  snapshots::Mod local;
  local.source = "unknown";
  local.file_name = "x.zip";
  snapshots::Mod catalog;
  catalog.source = "moddb";
  catalog.mod_id = "12";
  catalog.release_id = "34";
  catalog.version = "1.0.0";
  // printf '1.21.5\0local:x.zip::\0moddb:12::1.0.0' | sha256sum
  const std::string expected =
      "9e72c1278f358bc6be1a938d9c6089e45d3f27b39209adddd0f57954b59b6f6a";
  EXPECT_EQ(Sha256Hex(recovery::ConfigurationSignatureInput({local, catalog},
                                                            "1.21.5")),
            expected);
  EXPECT_EQ(Sha256Hex(recovery::ConfigurationSignatureInput({catalog, local},
                                                            "1.21.5")),
            expected);
}

}  // namespace
}  // namespace kestrune::app
