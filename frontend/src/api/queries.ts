// The cache of server state: one key per list, each with its fetch and how
// long a result stays fresh. Failed queries are not retried and nothing is
// refetched when the window regains focus.
import { QueryClient, infiniteQueryOptions, queryOptions } from "@tanstack/react-query";

import { backendCall, backendCallSilent } from "./backend";

export const pollIntervalMs = 8000;
const fiveMinutes = 5 * 60 * 1000;
const oneHour = 60 * 60 * 1000;

export const queryKeys = {
  accounts: ["accounts"] as const,
  instances: ["instances"] as const,
  gameVersions: ["game-versions"] as const,
  // Apart from the installed versions: their refresh leaves the catalog be.
  availableVersions: ["available-versions"] as const,
  operations: ["operations"] as const,
  statistics: ["statistics"] as const,
  settings: ["settings"] as const,
  optimum: ["settings", "optimum"] as const,
  favoriteServers: ["favorite-servers"] as const,
  publicServers: ["public-servers"] as const,
  publicServer: (id: string) => ["public-servers", id] as const,
  news: ["news"] as const,
  downloadedMods: ["mods", "downloaded"] as const,
  modTags: ["mods", "tags"] as const,
  modDetails: (modId: string | number) => ["mods", "details", String(modId)] as const,
  modSearch: (query: string) => ["mods", "search", query] as const,
  instanceUpgradeVersions: (instanceId: string) => ["mods", "upgrade-versions", instanceId] as const,
  upgradeVersions: (instanceId: string, modId: string, installed: string) =>
    [...queryKeys.instanceUpgradeVersions(instanceId), modId, installed] as const,
  favoriteModIds: ["mods", "favorites", "ids"] as const,
  favoriteMods: ["mods", "favorites"] as const,
  snapshots: (instanceId: string) => ["snapshots", instanceId] as const,
  lastKnownGood: (instanceId: string) => ["last-known-good", instanceId] as const,
  lastKnownGoodAll: ["last-known-good"] as const,
  installedMods: (instanceId: string) => ["mods", "installed", instanceId] as const,
  instanceModUpdates: (instanceId: string) => ["mods", "instance-updates", instanceId] as const,
};

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { retry: false, refetchOnWindowFocus: false },
      mutations: { retry: false },
    },
  });
}

// The six lists the shell keeps fresh; operations stop polling after a
// failed read.
// Account calls do not log their failures: what they carry stays out
// of the page's log.
export const accountsQuery = queryOptions({
  queryKey: queryKeys.accounts,
  queryFn: () => backendCallSilent("AccountController", "ListAccounts"),
  refetchInterval: pollIntervalMs,
});

export const instancesQuery = queryOptions({
  queryKey: queryKeys.instances,
  queryFn: () => backendCall("InstanceController", "ListInstances"),
  refetchInterval: pollIntervalMs,
});

export const gameVersionsQuery = queryOptions({
  queryKey: queryKeys.gameVersions,
  queryFn: () => backendCall("GameVersionController", "ListInstalledVersions"),
  refetchInterval: pollIntervalMs,
});

export const availableVersionsQuery = queryOptions({
  queryKey: queryKeys.availableVersions,
  queryFn: () => backendCall("GameVersionController", "ListAvailableVersions"),
  staleTime: fiveMinutes,
});

export const operationsQuery = queryOptions({
  queryKey: queryKeys.operations,
  queryFn: () => backendCall("OperationController", "ListOperations"),
  refetchInterval: (query) => (query.state.status === "error" ? false : pollIntervalMs),
});

export const statisticsQuery = queryOptions({
  queryKey: queryKeys.statistics,
  queryFn: () => backendCall("StatisticsController", "GetOverviewStatistics"),
  refetchInterval: pollIntervalMs,
});

export const settingsQuery = queryOptions({
  queryKey: queryKeys.settings,
  queryFn: () => backendCall("SettingsController", "GetSettings"),
  staleTime: Infinity,
});

export const newsQuery = queryOptions({
  queryKey: queryKeys.news,
  queryFn: () => backendCall("NewsController", "Sync", false),
  refetchInterval: oneHour,
});

export const modTagsQuery = queryOptions({
  queryKey: queryKeys.modTags,
  queryFn: () => backendCall("ModCatalogController", "ListModTags"),
  staleTime: fiveMinutes,
});

export const downloadedModsQuery = queryOptions({
  queryKey: queryKeys.downloadedMods,
  queryFn: () => backendCall("ModCatalogController", "ListDownloadedMods"),
});

// The lists whose first load the shell waits for, in order.
export const shellQueries = [
  accountsQuery,
  instancesQuery,
  gameVersionsQuery,
  operationsQuery,
  statisticsQuery,
  settingsQuery,
] as const;

// The catalog search the mod browser opens with; each page is cached under
// ["mods", "search", query].
export const defaultModSearch = {
  text: "",
  gameVersion: "",
  side: "",
  updatedAfter: "",
  tags: [] as string[],
  compatibleOnly: false,
  instanceId: "",
  sort: "updated",
  pageSize: 24,
};

export type ModSearchQuery = typeof defaultModSearch;

export function modSearchKey(query: ModSearchQuery) {
  return queryKeys.modSearch(JSON.stringify(query));
}

// The pages of one catalog search, fetched one after another while the
// last answer says there are more.
export function modSearchQuery(query: ModSearchQuery) {
  return infiniteQueryOptions({
    queryKey: modSearchKey(query),
    queryFn: ({ pageParam }) =>
      backendCall("ModCatalogController", "SearchMods", {
        ...query,
        page: pageParam,
      }),
    initialPageParam: 1,
    getNextPageParam: (last, pages) => (last?.hasNext ? pages.length + 1 : undefined),
    staleTime: fiveMinutes,
  });
}

export const defaultModSearchQuery = modSearchQuery(defaultModSearch);

export function modDetailsQuery(modId: string) {
  return queryOptions({
    queryKey: queryKeys.modDetails(modId),
    queryFn: () => backendCall("ModCatalogController", "GetMod", modId),
    staleTime: fiveMinutes,
  });
}

export const favoriteModIdsQuery = queryOptions({
  queryKey: queryKeys.favoriteModIds,
  queryFn: () => backendCall("ModCatalogController", "ListFavoriteModIDs"),
});

export const favoriteModsQuery = queryOptions({
  queryKey: queryKeys.favoriteMods,
  queryFn: () => backendCall("ModCatalogController", "ListFavoriteMods"),
  staleTime: fiveMinutes,
});

export function upgradeVersionsQuery(instanceId: string, modId: string, installedVersion: string) {
  return queryOptions({
    queryKey: queryKeys.upgradeVersions(instanceId, modId, installedVersion),
    queryFn: () => backendCall("ModManagerController", "GetInstanceModUpgradeVersions", instanceId, modId),
  });
}

// Quiet: an instance whose mods cannot be checked simply shows no updates.
export function instanceModUpdatesQuery(instanceId: string) {
  return queryOptions({
    queryKey: queryKeys.instanceModUpdates(instanceId),
    queryFn: () => backendCallSilent("ModManagerController", "CheckInstanceModUpdates", instanceId),
  });
}

export const optimumQuery = queryOptions({
  queryKey: queryKeys.optimum,
  queryFn: () => backendCall("SettingsController", "GetOptimumStatus"),
});

export function snapshotsQuery(instanceId: string) {
  return queryOptions({
    queryKey: queryKeys.snapshots(instanceId),
    queryFn: () => backendCall("SnapshotController", "ListInstanceSnapshots", instanceId),
  });
}

export function lastKnownGoodQuery(instanceId: string) {
  return queryOptions({
    queryKey: queryKeys.lastKnownGood(instanceId),
    queryFn: () => backendCall("LastKnownGoodController", "GetInstanceLastKnownGood", instanceId),
  });
}

export function installedModsQuery(instanceId: string) {
  return queryOptions({
    queryKey: queryKeys.installedMods(instanceId),
    queryFn: () => backendCall("ModManagerController", "ListInstalledMods", instanceId),
  });
}

// The public list is read once per page life unless "refresh" asks again.
export const publicServersQuery = queryOptions({
  queryKey: queryKeys.publicServers,
  queryFn: () => backendCall("ServerController", "ListPublicServers"),
  staleTime: Infinity,
});

export function publicServerQuery(id: string) {
  return queryOptions({
    queryKey: queryKeys.publicServer(id),
    queryFn: () => backendCall("ServerController", "GetPublicServer", id),
    staleTime: Infinity,
  });
}

export const favoriteServersQuery = queryOptions({
  queryKey: queryKeys.favoriteServers,
  queryFn: () => backendCall("ServerController", "ListFavoriteServers"),
});
