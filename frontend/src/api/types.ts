// The result records the shell and the shared stores read.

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

export interface UpdateProgress {
  phase: string;
  downloadedBytes?: number;
  totalBytes?: number;
  [key: string]: unknown;
}

export interface NewsFeedDTO {
  unreadCount?: number;
  [key: string]: unknown;
}
