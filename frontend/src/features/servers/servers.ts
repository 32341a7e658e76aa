// The servers screen's reading of the public list and the favourites:
// which entries are one server, which a search shows, and which favourite
// a join updates.

export interface PublicServer {
  id?: string;
  name: string;
  address: string;
  description?: string;
  whitelisted?: boolean;
  hasPassword?: boolean;
  players?: number;
  maxPlayers?: number;
  languages?: string[] | null;
  mods?: unknown[] | null;
}

export interface FavoriteServer {
  id: string;
  name: string;
  address: string;
  instanceId?: string;
}

export const serverPageSize = 60;

export function normalizeAddress(address: string): string {
  return address.trim().toLowerCase();
}

// A server is its address; one without an address is its name as well.
export function serverIdentity(server: Pick<PublicServer, "name" | "address">): string {
  const address = normalizeAddress(server.address ?? "");
  return address ? address : `\n${server.name.trim()}`;
}

export interface ServerFilter {
  search: string;
  showWhitelisted: boolean;
}

export function filterServers(servers: readonly PublicServer[], { search, showWhitelisted }: ServerFilter): PublicServer[] {
  const needle = search.trim().toLowerCase();
  return servers.filter((server) => {
    if (server.whitelisted && !showWhitelisted) return false;
    if (!needle) return true;
    return [server.name, server.address, server.description ?? ""].some((text) => text.toLowerCase().includes(needle));
  });
}

// The favourite that joining or starring `server` updates, so that the
// same server never becomes two favourites.
export function favoriteFor(
  server: Pick<PublicServer, "name" | "address">,
  favorites: readonly FavoriteServer[],
): FavoriteServer | undefined {
  const identity = serverIdentity(server);
  return favorites.find((favorite) => serverIdentity(favorite) === identity);
}
