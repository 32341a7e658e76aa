// The result records of the controllers, as the page receives them.

export interface AccountDTO {
  id: string;
  username: string;
  displayName: string;
  email: string;
  status: string;
  isDefault: boolean;
  lastValidatedAt?: string;
}

export interface InstanceDTO {
  id: string;
  name: string;
  description: string;
  gameVersionId: string;
  gameClient: string;
  defaultAccountId?: string;
  directory: string;
  status: string;
  launchArguments: string[];
  environmentVariables: Record<string, string>;
  isPinned: boolean;
  lastPlayedAt?: string;
  createdAt: string;
  enabledModCount: number;
  totalModCount: number;
  playtimeSeconds: number;
  coverUrl?: string;
}

export interface GameVersionDTO {
  id: string;
  name: string;
  channel: string;
  platform: string;
  architecture: string;
  installationDir: string;
  executablePath: string;
  status: string;
  sizeBytes: number;
  installedAt: string;
}

export interface OperationDTO {
  id: string;
  type: string;
  resourceId?: string;
  title: string;
  titleKey?: string;
  titleParams?: Record<string, string>;
  status: string;
  progress: number;
  currentBytes: number;
  totalBytes: number;
  bytesPerSecond: number;
  errorCode?: string;
  errorMessage?: string;
  createdAt: string;
  startedAt?: string;
  finishedAt?: string;
}

export interface PlaySessionDTO {
  id: string;
  instanceId: string;
  accountId?: string;
  versionId: string;
  startedAt: string;
  endedAt?: string;
  durationSeconds: number;
  exitCode?: number;
  crashed: boolean;
  recovered: boolean;
}

export interface StatisticsDTO {
  totalPlaytimeSeconds: number;
  launchCount: number;
  averageSessionSeconds: number;
  mostPlayedInstanceId?: string;
  recentSessions: PlaySessionDTO[];
}

export interface SettingsDTO {
  language: string;
  downloadsParallel: number;
  confirmDeletion: boolean;
  globalLaunchArguments: string[];
  globalEnvironmentVariables: Record<string, string>;
  optimumPath: string;
  checkForUpdates: boolean;
  updateChannel: string;
  skippedUpdateVersion: string;
  richPresenceEnabled: boolean;
  automaticSafetySnapshots: boolean;
  automaticSnapshotRetention: number;
  librarySort: string;
  uiScale?: number;
  closeToTray: boolean;
}

export interface LauncherUpdateDTO {
  installedVersion: string;
  version: string;
  available: boolean;
  downgrade: boolean;
  prerelease: boolean;
  releaseNotes: string;
  releasePageUrl: string;
  assetName: string;
  assetSize: number;
  installationMode: string;
}

// The payload of "updates:progress".
export interface UpdateProgress {
  phase: string;
  downloadedBytes?: number;
  totalBytes?: number;
  // 0 to 1.
  progress?: number;
  [key: string]: unknown;
}

export interface NewsItemDTO {
  id: string;
  title: string;
  url: string;
  summary: string;
  imageUrl?: string;
  publishedAt: string;
  category: string;
}

export interface NewsFeedDTO {
  items: NewsItemDTO[];
  newItems: NewsItemDTO[];
  fetchedAt: string;
  unreadCount: number;
  refreshFailed: boolean;
}

export interface DataFolderDTO {
  currentPath: string;
  defaultPath: string;
  // Empty when the last move did not fail.
  lastError: string;
}

export interface FavoriteServerDTO {
  id: string;
  name: string;
  address: string;
  instanceId?: string;
}

export interface ServerModDTO {
  name: string;
  version: string;
  url: string;
}

// `languages` and `mods` are null, not empty, when the server has none.
export interface PublicServerDTO {
  id: string;
  url: string;
  name: string;
  address: string;
  description: string;
  fullDescription: string;
  descriptionHtml: string;
  imageUrl: string;
  bannerUrl: string;
  gameVersion: string;
  players: number;
  maxPlayers: number;
  modCount: number;
  location: string;
  languages: string[] | null;
  operator: string;
  operatorUrl: string;
  modified: boolean;
  requiresWhitelist: boolean;
  accessRestricted: boolean;
  joinable: boolean;
  mods: ServerModDTO[] | null;
}

export interface LaunchValidationDTO {
  valid: boolean;
  issues: string[];
  warnings: string[];
}

export interface InstalledModDTO {
  id: string;
  instanceId: string;
  name: string;
  version: string;
  fileName: string;
  filePath: string;
  enabled: boolean;
  managed: boolean;
  source: string;
  updatePolicy: string;
  sizeBytes: number;
  installedAt: string;
}

export interface MigrationCandidateDTO {
  path: string;
  worldCount: number;
  modCount: number;
  totalBytes: number;
  totalFiles: number;
  hasClientSettings: boolean;
  hasModConfig: boolean;
  detectedGameVersion: string;
  versionConfidence: string;
  warnings: string[];
}

export interface ModUpdateSummaryDTO {
  totalMods: number;
  upToDate: number;
  updatesAvailable: number;
  notUpdatableLocal: number;
  notUpdatableAbsent: number;
  notUpdatableCatalogError: number;
  incompatible: number;
}

export interface ModDependencyDTO {
  modId: string;
  name: string;
  requirement: string;
}

export interface ModUpdateDTO {
  modId: string;
  name: string;
  installedVersion: string;
  targetVersionId: string;
  targetVersion: string;
  status: string;
  reason: string;
  changelog: string;
  compatible: boolean;
  prerelease: boolean;
  addedDeps: ModDependencyDTO[];
  removedDeps: ModDependencyDTO[];
}

export interface InstanceModUpdateReportDTO {
  gameVersion: string;
  mods: ModUpdateDTO[];
  summary: ModUpdateSummaryDTO;
}

export interface ModUpdateTargetDTO {
  modId: string;
  versionId: string;
}

export interface UpdateInstanceModsRequest {
  instanceId: string;
  mods: ModUpdateTargetDTO[];
  allowIncompatible: boolean;
}

export interface ModUpdateResultDTO {
  updated: number;
  skippedByPolicy: number;
}

export interface LocalModLinkDTO {
  path?: string;
  name: string;
  version: string;
  fileName: string;
  modId?: string;
  versionId?: string;
  slug?: string;
  latestVersion?: string;
  updateAvailable: boolean;
  reason?: string;
}

export interface LinkLocalModsResultDTO {
  linked: LocalModLinkDTO[];
  notMatched: LocalModLinkDTO[];
  failed: LocalModLinkDTO[];
}

export interface UploadModsResultDTO {
  linked: LocalModLinkDTO[];
  notMatched: LocalModLinkDTO[];
  skipped: string[];
  failed: LocalModLinkDTO[];
}

export interface ModDeletePreviewDTO {
  modId: string;
  modName: string;
  dependencies: InstalledModDTO[];
}

export interface InstallModFilesResultDTO {
  installed: string[];
  skipped: string[];
  failed: { path: string; error: string }[];
}

export interface ModVersionDTO {
  id: string;
  version: string;
  gameVersions: string[];
  releaseType: string;
  fileName: string;
  fileSize: number;
  publishedAt?: string;
  changelog?: string;
}

export interface ModScreenshotDTO {
  url: string;
  caption?: string;
}

// A catalog mod with everything its page shows: the summary's keys and the
// details.
export interface ModDetailsDTO extends ModSummaryDTO {
  description: string;
  screenshots: ModScreenshotDTO[];
  versions: ModVersionDTO[];
  websiteUrl?: string;
  sourceUrl?: string;
  license?: string;
}

// A catalog entry as searches and favourites list it; the times are left
// out when unknown.
export interface ModSummaryDTO {
  id: string;
  slug?: string;
  name: string;
  authorName: string;
  summary: string;
  imageUrl?: string;
  side: string;
  latestVersion?: string;
  gameVersions: string[];
  downloads: number;
  createdAt?: string;
  updatedAt?: string;
  tags: string[];
  isDownloaded: boolean;
  isInstalled: boolean;
  updateAvailable: boolean;
}

export interface ModSearchResultDTO {
  items: ModSummaryDTO[];
  page: number;
  pageSize: number;
  totalItems: number;
  totalPages: number;
  hasNext: boolean;
}

export interface ModTagDTO {
  name: string;
  count: number;
}

export interface InstalledModInstanceDTO {
  instanceId: string;
  instanceName: string;
  version: string;
  enabled: boolean;
}

// A release in the shared store of downloaded mod files.
export interface DownloadedModDTO {
  modId: string;
  slug?: string;
  name: string;
  authorName: string;
  imageUrl?: string;
  side: string;
  versionId: string;
  downloadedVersion: string;
  gameVersions: string[];
  tags: string[];
  fileName: string;
  fileSize: number;
  downloadedAt: string;
  installedInstances: InstalledModInstanceDTO[];
  latestVersion?: string;
  updateAvailable: boolean;
}

export interface ModInstallationResultDTO {
  instanceId: string;
  instanceName: string;
  installed: boolean;
  message: string;
}

export interface ModInstallResultDTO {
  taskId: string;
  downloaded: DownloadedModDTO;
  installations: ModInstallationResultDTO[];
}

// One target of a batch: its result, or the error it failed with.
export interface BatchModInstallResultDTO {
  modId: string;
  versionId: string;
  result: ModInstallResultDTO;
  error?: string;
}

// What a clean-up of unused downloads removed, or would remove.
export interface DownloadedModCleanupResultDTO {
  removedCount: number;
  freedBytes: number;
}

export interface OptimumStatusDTO {
  path: string;
  executable: string;
  gameVersion: string;
  ready: boolean;
  message: string;
}

export interface InstanceSnapshotDTO {
  id: string;
  instanceId: string;
  instanceName: string;
  type: string;
  reason?: string;
  context?: Record<string, string>;
  gameVersion: string;
  createdAt: string;
  sizeBytes: number;
  modCount: number;
  worldCount: number;
}

export interface ModChangeDTO {
  name: string;
  from?: string;
  to?: string;
}

export interface ConfigurationChangesDTO {
  gameVersionFrom?: string;
  gameVersionTo?: string;
  updated: ModChangeDTO[];
  added: ModChangeDTO[];
  removed: ModChangeDTO[];
}

export interface LastKnownGoodDTO {
  recordedAt: string;
  gameVersion: string;
  modCount: number;
  snapshotId?: string;
  snapshotExists: boolean;
  matchesCurrent: boolean;
  changeCount: number;
  changes: ConfigurationChangesDTO;
}

// Request records.

// An instance package's manifest. Optional texts are left out when empty;
// `author` when the package names none.
export interface PackageAuthorDTO {
  name?: string;
  homepage?: string;
  source?: string;
}

export interface PackageGameVersionDTO {
  id: string;
  name: string;
}

export interface PackageModDTO {
  modId?: string;
  versionId?: string;
  name: string;
  version?: string;
  fileName: string;
  source: string;
  checksum?: string;
  downloadUrl?: string;
  enabled: boolean;
}

export interface PackageManifestDTO {
  schemaVersion: number;
  name: string;
  description?: string;
  author?: PackageAuthorDTO;
  gameVersion: PackageGameVersionDTO;
  launchArguments: string[];
  mods: PackageModDTO[];
  configFiles: string[];
  hasIcon: boolean;
}

// One mod of a package as it stands here: "available", "missing",
// "incompatible" or "embedded".
export interface PackageModCheckDTO {
  modId?: string;
  versionId?: string;
  name: string;
  version: string;
  source: string;
  enabled: boolean;
  status: string;
  message?: string;
  hasEmbedded?: boolean;
}

export interface PackageInspectionDTO {
  path: string;
  schemaVersion: number;
  name: string;
  description?: string;
  author?: PackageAuthorDTO;
  gameVersion: PackageGameVersionDTO;
  // "installed", "available" or "missing".
  versionStatus: string;
  launchArguments: string[];
  mods: PackageModCheckDTO[];
  configFiles: string[];
  hasIcon: boolean;
  totalSize: number;
  unverifiedFiles: number;
  warnings: string[];
}

export interface LaunchRequest {
  instanceId: string;
  accountId?: string;
}

export interface CreateInstanceRequest {
  name: string;
  description: string;
  gameVersionId: string;
  gameClient: string;
  defaultAccountId?: string;
  directory: string;
  launchArguments: string[];
  environmentVariables: Record<string, string>;
}

export interface UpdateInstanceRequest {
  id: string;
  name: string;
  description: string;
  gameVersionId: string;
  gameClient?: string;
  defaultAccountId?: string;
  launchArguments: string[];
  environmentVariables?: Record<string, string>;
  // Absent leaves the cover, "" removes it, a path makes that image it.
  coverSourcePath?: string;
}

export interface CloneInstanceRequest {
  sourceId: string;
  name: string;
}

export interface MigrationImportRequest {
  sourcePath: string;
  name: string;
  description: string;
  gameVersionId: string;
}

export interface ExportInstanceRequest {
  instanceId: string;
  targetPath: string;
  name: string;
  description: string;
}

export interface ImportInstanceRequest {
  packagePath: string;
  name: string;
  description: string;
  directory: string;
  gameVersionId: string;
  installVersion: boolean;
  allowIncompatible: boolean;
  skipUnavailable: boolean;
}

// A catalog search: `updatedAfter` is an RFC 3339 time or empty, `page`
// counts from 1.
export interface ModSearchRequest {
  text: string;
  gameVersion: string;
  side: string;
  updatedAfter?: string;
  tags: string[];
  compatibleOnly: boolean;
  instanceId: string;
  sort: string;
  page: number;
  pageSize: number;
}

// An empty `versionId` lets the backend choose the release.
export interface DownloadCatalogModRequest {
  modId: string;
  versionId: string;
  instanceIds: string[];
  downloadOnly: boolean;
  allowIncompatible: boolean;
}

export interface DownloadModsBatchRequest {
  instanceId: string;
  targets: ModUpdateTargetDTO[];
}

export interface InstallDownloadedModRequest {
  modId: string;
  versionId: string;
  instanceIds: string[];
  allowIncompatible: boolean;
}

export interface InstallModFileRequest {
  instanceId: string;
  sourcePath: string;
  name: string;
  version: string;
}

export interface ChangeInstanceModVersionRequest {
  instanceId: string;
  mod: { modId: string; versionId: string };
  allowIncompatible: boolean;
}

export interface InstallModFilesRequest {
  instanceId: string;
  sourcePaths: string[];
}

export interface SaveFavoriteServerRequest {
  // Empty for a new favourite.
  id: string;
  name: string;
  address: string;
  instanceId?: string;
}
