// Recovery: the service and its adapters over the store and snapshots.
#include "internal/app/recovery_wiring.hpp"

#include <openssl/evp.h>

#include "internal/app/launching_wiring.hpp"
#include "internal/app/snapshots_wiring.hpp"
#include "internal/platform/sqlite/instance_rows.hpp"
#include "internal/platform/sqlite/recovery_rows.hpp"

namespace kestrune::app {

// Each digest byte becomes two lowercase digits, high half first: 0x9e gives 9 from the shift and
// e from the mask. The 32 bytes of SHA-256 thus make 64 characters.
std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    hex += "0123456789abcdef"[digest[i] >> 4];
    hex += "0123456789abcdef"[digest[i] & 15];
  }
  return hex;
}

// Must run after the snapshot and launching wiring, whose published services are read here. Those
// two were built before recovery existed and hold slots for it, which the Fill calls below
// complete; this breaks the cycle in which recovery needs snapshots and snapshots need recovery.
void WireRecovery(Core& core, Services& services) {
  const SnapshotServices& snapshot = services.Get<SnapshotServices>();
  auto& instance_rows =
      core.keep.Make<platform::sqlite::InstanceRows>(core.database);
  auto& service = core.keep.Make<recovery::Service>(recovery::Service::Ports{
      .repository =
          &core.keep.Make<platform::sqlite::RecoveryRows>(core.database),
      .snapshots = snapshot.snapshots,
      .mod_configuration = snapshot.snapshots,
      .instances = &instance_rows,
      .gate = &core.gate,
      .publisher = &core.events,
      .now = base::Now,
      .sha256 = Sha256Hex,
  });
  // Both closures capture the service by reference, which holds because core.keep owns it rather
  // than this function. Through them the snapshot side can ask which snapshot recovery protects
  // and drop a reference to one.
  snapshot.last_known_good->Fill(SnapshotLastKnownGoodAdapter::Recovery{
      .protected_snapshot =
          [&service](const base::Context& ctx, std::string_view instance_id) {
            return service.ProtectedSnapshotID(ctx, instance_id);
          },
      .clear_reference =
          [&service](const base::Context& ctx, std::string_view instance_id,
                     std::string_view snapshot_id) {
            service.ClearSnapshotReference(ctx, instance_id, snapshot_id);
          },
  });
  services.Get<LaunchingServices>().recovery->Fill(&service);
  services.Publish(RecoveryServices{.recovery = &service});
}

}  // namespace kestrune::app
