// The servers screen's two services: the user's favourite servers, kept in
// the launcher database and announced as events, and the game's public
// server list.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "internal/events/publisher.hpp"
#include "internal/instances/repository.hpp"
#include "internal/mutations/admission.hpp"
#include "internal/servers/favorite_server.hpp"
#include "internal/servers/public_server.hpp"
#include "internal/servers/repository.hpp"

namespace kestrune::servers {

inline constexpr std::string_view kEventUpdated = "favorite-server:updated";
inline constexpr std::string_view kEventRemoved = "favorite-server:removed";
inline constexpr size_t kMaxNameBytes = 100;
inline constexpr size_t kMaxAddressBytes = 255;

struct SaveInput {
  std::string id;  // empty creates a new favourite
  std::string name;
  std::string address;
  std::optional<std::string> instance_id;
};

// The payload of kEventUpdated: "id", "name", "address", "instanceId" (left
// out when none), "createdAt" and "updatedAt" in UTC RFC 3339.
base::json::Json FavoriteServerJson(const FavoriteServer& server);

// Stateless and thread-safe; concurrent calls meet only in the repository.
// The ports must outlive the service; `events` may be null.
class Service {
 public:
  using Clock = std::function<base::Time()>;
  using IdGenerator = std::function<std::string()>;

  struct Ports {
    Repository* repository = nullptr;
    instances::InstanceGetter* instances = nullptr;
    mutations::MutationGate* gate = nullptr;
    events::Publisher* events = nullptr;
    Clock now;
    IdGenerator new_id;
  };

  explicit Service(Ports ports) : p_(std::move(ports)) {}

  // Most recently saved first.
  base::Result<std::vector<FavoriteServer>> List(const base::Context& ctx);
  // SERVER_NOT_FOUND when there is none.
  base::Result<FavoriteServer> Get(const base::Context& ctx,
                                   std::string_view id);
  // Creates (empty id) or changes a favourite inside the mutation gate.
  // Name and address are trimmed; the name must have 1 to 100 bytes, the
  // address at most 255 and no blank, tab, CR or LF (empty is allowed),
  // else VALIDATION_ERROR. A named instance must exist. A change keeps the
  // creation time. Publishes kEventUpdated with the saved favourite.
  base::Result<FavoriteServer> Save(const base::Context& ctx, SaveInput input);
  // Removes a favourite inside the mutation gate (SERVER_NOT_FOUND when
  // unknown) and publishes kEventRemoved with {"id"}.
  base::Status Delete(const base::Context& ctx, std::string_view id);

 private:
  base::Result<FavoriteServer> SaveAdmitted(const base::Context& ctx,
                                            SaveInput input);

  Ports p_;
};

// The public list as the catalog service reads it.
class Catalog {
 public:
  virtual ~Catalog();
  virtual base::Result<std::vector<PublicServer>> List(
      const base::Context& ctx) = 0;
  virtual base::Result<PublicServer> Get(const base::Context& ctx,
                                         std::string_view id) = 0;
};

// The public server list; without a catalog every call is VALIDATION_ERROR
// "Public server catalog is unavailable".
class CatalogService {
 public:
  explicit CatalogService(Catalog* catalog) : catalog_(catalog) {}

  base::Result<std::vector<PublicServer>> List(const base::Context& ctx);
  base::Result<PublicServer> Get(const base::Context& ctx, std::string_view id);

 private:
  Catalog* catalog_;
};

}  // namespace kestrune::servers
