// The servers screen's reading of the public list and the favourites:
// which entries are one server, which a search shows, and which favourite
// a join updates.
import type { FavoriteServerDTO, PublicServerDTO } from "../../runtime/protocol";

export type PublicServer = PublicServerDTO;
export type FavoriteServer = FavoriteServerDTO;

// What the list reads of an entry; the description may be missing.
export type ListedServer = Pick<PublicServerDTO, "name" | "address"> &
  Partial<Pick<PublicServerDTO, "description" | "requiresWhitelist">>;

export const serverPageSize = 60;

export function normalizeAddress(address: string): string {
  return address.trim().toLowerCase();
}

// A server is its address; one without an address is its name as well.
export function serverIdentity(server: Pick<PublicServerDTO, "name" | "address">): string {
  const address = normalizeAddress(server.address ?? "");
  return address ? address : `\n${server.name.trim()}`;
}

export interface ServerFilter {
  search: string;
  showWhitelisted: boolean;
}

export function filterServers<T extends ListedServer>(servers: readonly T[], { search, showWhitelisted }: ServerFilter): T[] {
  const needle = search.trim().toLowerCase();
  return servers.filter((server) => {
    if (server.requiresWhitelist && !showWhitelisted) return false;
    if (!needle) return true;
    return [server.name, server.address, server.description ?? ""].some((text) => (text ?? "").toLowerCase().includes(needle));
  });
}

// The favourite that joining or starring `server` updates, so that the
// same server never becomes two favourites.
export function favoriteFor(
  server: Pick<PublicServerDTO, "name" | "address">,
  favorites: readonly FavoriteServerDTO[],
): FavoriteServerDTO | undefined {
  const identity = serverIdentity(server);
  return favorites.find((favorite) => serverIdentity(favorite) === identity);
}

export type LinkedInstance =
  | { kind: "none" }
  | { kind: "missing" }
  | { kind: "instance"; name: string };

// The instance a favourite starts the server with, as the details show it.
export function linkedInstance(
  favorite: FavoriteServerDTO | undefined,
  instances: readonly { id: string; name: string }[],
): LinkedInstance {
  if (!favorite?.instanceId) return { kind: "none" };
  const instance = instances.find((i) => i.id === favorite.instanceId);
  return instance ? { kind: "instance", name: instance.name } : { kind: "missing" };
}

// The instance a join starts with at first: the favourite's own while it
// exists, else the first one.
export function preselectedInstance(
  favorite: FavoriteServerDTO | undefined,
  instances: readonly { id: string }[],
): string {
  const preferred = favorite?.instanceId && instances.find((i) => i.id === favorite.instanceId);
  return preferred ? preferred.id : (instances[0]?.id ?? "");
}
