// The page protocol: every bound controller's methods with their argument
// and result records, and every backend event with its payload. The names
// are the backend's own; `call` and `on` accept nothing else.

import type {
  AccountDTO,
  BatchModInstallResultDTO,
  ChangeInstanceModVersionRequest,
  CloneInstanceRequest,
  ConfigurationChangesDTO,
  CreateInstanceRequest,
  DataFolderDTO,
  DownloadedModCleanupResultDTO,
  DownloadCatalogModRequest,
  DownloadedModDTO,
  DownloadModsBatchRequest,
  ExportInstanceRequest,
  FavoriteServerDTO,
  GameVersionDTO,
  ImportInstanceRequest,
  InstallDownloadedModRequest,
  InstalledModDTO,
  InstallModFileRequest,
  InstallModFilesRequest,
  InstallModFilesResultDTO,
  InstanceDTO,
  InstanceModUpdateReportDTO,
  InstanceSnapshotDTO,
  LastKnownGoodDTO,
  LauncherUpdateDTO,
  LaunchRequest,
  LaunchValidationDTO,
  LinkLocalModsResultDTO,
  MigrationCandidateDTO,
  MigrationImportRequest,
  ModDeletePreviewDTO,
  ModDetailsDTO,
  ModInstallResultDTO,
  ModSearchRequest,
  ModSearchResultDTO,
  ModSummaryDTO,
  ModTagDTO,
  ModUpdateResultDTO,
  ModVersionDTO,
  NewsFeedDTO,
  OperationDTO,
  OptimumStatusDTO,
  PackageInspectionDTO,
  PackageManifestDTO,
  PlaySessionDTO,
  PublicServerDTO,
  SaveFavoriteServerRequest,
  SettingsDTO,
  StatisticsDTO,
  UpdateInstanceModsRequest,
  UpdateInstanceRequest,
  UpdateProgress,
  UploadModsResultDTO,
} from "./records";

export type * from "./records";

// The payload of "game:recovery-suggestion": what changed since the last
// successful launch and the snapshot that brings it back.
export interface RecoverySuggestion {
  instanceId: string;
  recordedAt: string;
  snapshotId?: string;
  snapshotExists: boolean;
  changes: ConfigurationChangesDTO;
  stateSignature: string;
}

export interface ServerLaunchRequest extends LaunchRequest {
  address: string;
}

// The session as "game:started" carries it: keyed by the record's field
// names, absent values null.
export interface GameStartedSession {
  ID: string;
  InstanceID: string;
  AccountID: string | null;
  VersionID: string;
  ProcessID: number | null;
  StartedAt: string;
  EndedAt: string | null;
  DurationSec: number;
  ExitCode: number | null;
  Crashed: boolean;
  Recovered: boolean;
}

export interface GameExited {
  instanceId: string;
  sessionId: string;
  exitCode: number;
  crashed: boolean;
  durationSeconds: number;
}

// A step of a mod task: "preparing", "downloading", "resolving",
// "complete" or "failed"; `totalBytes` is 0 or less when unknown.
export interface ModTaskProgress {
  taskId: string;
  modId: string;
  phase: string;
  downloadedBytes: number;
  totalBytes: number;
  progress: number;
  message: string;
}

// Sent once at the end of a task whose dependencies resolved.
export interface ModDownloadsChanged {
  taskId: string;
  modId: string;
  downloadedDependencies: { modId: string; name: string; version: string }[];
}

// A step of a data-folder move: "preparing", "moving" or "relaunching".
export interface DataFolderProgress {
  copiedBytes: number;
  totalBytes: number;
  progress: number;
  phase: string;
}

export interface DataFolderError {
  message: string;
}

export interface AppInfo {
  name: string;
  shortName: string;
  version: string;
  unofficial: boolean;
}

// An operation record: optional values are left out when absent.
export interface Operation {
  id: string;
  type: string;
  resourceId?: string;
  title: string;
  titleKey?: string;
  titleParams?: Record<string, string>;
  status: "queued" | "running" | "completed" | "failed" | "cancelled";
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

// What a sign-in came to: "success" carries the account, "totp_required"
// the flow to answer with the one-time code; the other statuses neither.
export interface LoginResultDTO {
  status:
    | "success"
    | "totp_required"
    | "invalid_credentials"
    | "ip_changed"
    | "temporarily_blocked"
    | "network_error"
    | "server_error"
    | "invalid_response"
    | "unknown_error";
  account?: AccountDTO;
  flowId?: string;
  message?: string;
}

// An entry of the official version catalog; `installStatus` only while the
// version is installed or being installed.
export interface AvailableGameVersionDTO {
  id: string;
  name: string;
  channel: string;
  platform: string;
  architecture: string;
  downloadSize: number;
  latest: boolean;
  installed: boolean;
  installStatus?: string;
}

// A local install: an empty name installs under the id, an empty
// executable path is searched for, an empty checksum is not checked.
export interface InstallVersionRequest {
  id: string;
  name?: string;
  sourcePath: string;
  executableRelativePath?: string;
  expectedSha256?: string;
}

// Controller name -> method name -> signature.
export interface Controllers {
  AppController: {
    AppInfo(): AppInfo;
  };
  AccountController: {
    CancelLogin(flowId: string): void;
    CompleteTOTP(flowId: string, code: string): LoginResultDTO;
    ListAccounts(): AccountDTO[];
    Login(email: string, password: string): LoginResultDTO;
    ReauthenticateAccount(accountId: string, email: string, password: string): LoginResultDTO;
    RemoveAccount(accountId: string): void;
    SetDefaultAccount(accountId: string): void;
    ValidateAccount(accountId: string): AccountDTO;
  };
  GameVersionController: {
    InstallLocalVersion(request: InstallVersionRequest): OperationDTO;
    InstallVersion(versionId: string): OperationDTO;
    ListAvailableVersions(): AvailableGameVersionDTO[];
    ListInstalledVersions(): GameVersionDTO[];
    RemoveVersion(versionId: string, deleteFiles: boolean): void;
  };
  OperationController: {
    CancelOperation(operationId: string): void;
    ClearOperationHistory(): number;
    DeleteOperation(operationId: string): void;
    ListOperations(): Operation[];
  };
  StatisticsController: {
    GetOverviewStatistics(): StatisticsDTO;
  };
  LaunchController: {
    ForceStopInstance(instanceId: string): void;
    GetRunningInstances(): string[];
    LaunchInstance(request: LaunchRequest): PlaySessionDTO;
    LaunchServer(request: ServerLaunchRequest): PlaySessionDTO;
    StopInstance(instanceId: string): void;
    ValidateLaunch(request: LaunchRequest): LaunchValidationDTO;
  };
  PresenceController: {
    Connect(): void;
    SetEnabled(enabled: boolean): void;
  };
  InstanceController: {
    CloneInstance(request: CloneInstanceRequest): InstanceDTO;
    CreateInstance(request: CreateInstanceRequest): InstanceDTO;
    DeleteInstance(instanceId: string, deleteFiles: boolean): void;
    DetectExistingVintageStoryData(): MigrationCandidateDTO[];
    // Only the list fills the mod counts and the play time; every other
    // method answers 0 for them.
    GetInstance(instanceId: string): InstanceDTO;
    InspectExistingVintageStoryData(path: string): MigrationCandidateDTO;
    ListInstances(): InstanceDTO[];
    // The chosen picture's path; "" when the dialog was cancelled.
    SelectInstanceCover(): string;
    SetInstancePinned(instanceId: string, pinned: boolean): InstanceDTO;
    StartExistingDataImport(request: MigrationImportRequest): OperationDTO;
    UpdateInstance(request: UpdateInstanceRequest): InstanceDTO;
  };
  InstancePackageController: {
    ExportInstance(request: ExportInstanceRequest): PackageManifestDTO;
    ImportPackage(request: ImportInstanceRequest): OperationDTO;
    InspectPackage(path: string): PackageInspectionDTO;
    // The chosen target ("" when cancelled); the dialog proposes
    // `defaultName` ("instance.kestrune" when empty, ".kestrune" added
    // when it has no extension).
    SelectExportPath(defaultName: string): string;
    SelectPackageFile(): string;
  };
  ModManagerController: {
    ListInstalledMods(instanceId: string): InstalledModDTO[];
    SetModEnabled(modId: string, enabled: boolean): InstalledModDTO;
    SetModUpdatePolicy(modId: string, policy: string): InstalledModDTO;
    RemoveMod(modId: string, withDependencies: boolean): void;
    GetModDeletePreview(modId: string): ModDeletePreviewDTO;
    InstallModFile(request: InstallModFileRequest): OperationDTO;
    InstallModFiles(request: InstallModFilesRequest): InstallModFilesResultDTO;
    LinkLocalMods(instanceId: string): LinkLocalModsResultDTO;
    CheckInstanceModUpdates(instanceId: string): InstanceModUpdateReportDTO;
    GetInstanceModUpgradeVersions(instanceId: string, modId: string): ModVersionDTO[];
    // Upgrades only.
    UpdateInstanceMods(request: UpdateInstanceModsRequest): ModUpdateResultDTO;
    // Any release, older ones too.
    ChangeInstanceModVersion(request: ChangeInstanceModVersionRequest): ModUpdateResultDTO;
  };
  ModCatalogController: {
    SearchMods(request: ModSearchRequest): ModSearchResultDTO;
    GetMod(modId: string): ModDetailsDTO;
    ListModTags(): ModTagDTO[];
    ListFavoriteModIDs(): string[];
    ListFavoriteMods(): ModSummaryDTO[];
    SetModFavorite(modId: string, favorite: boolean): void;
    ListDownloadedMods(): DownloadedModDTO[];
    CheckModUpdates(modId: string): DownloadedModDTO[];
    RemoveDownloadedMod(modId: string, versionId: string): void;
    // What RemoveUnusedDownloadedMods would remove, removing nothing.
    PreviewUnusedDownloadedMods(): DownloadedModCleanupResultDTO;
    RemoveUnusedDownloadedMods(): DownloadedModCleanupResultDTO;
    // Resolves once the download and the installs have ended; progress
    // arrives meanwhile as "mods:task-progress".
    DownloadMod(request: DownloadCatalogModRequest): ModInstallResultDTO;
    // Never rejects: a target's failure is its element's `error`.
    DownloadModsBatch(request: DownloadModsBatchRequest): BatchModInstallResultDTO[];
    InstallDownloadedMod(request: InstallDownloadedModRequest): ModInstallResultDTO;
    UploadMods(paths: string[]): UploadModsResultDTO;
    CancelModTask(taskId: string): void;
  };
  SnapshotController: {
    CreateInstanceSnapshot(instanceId: string): OperationDTO;
    ListInstanceSnapshots(instanceId: string): InstanceSnapshotDTO[];
    RestoreInstanceSnapshot(instanceId: string, snapshotId: string): void;
    DeleteInstanceSnapshot(instanceId: string, snapshotId: string): void;
  };
  LastKnownGoodController: {
    GetInstanceLastKnownGood(instanceId: string): LastKnownGoodDTO;
  };
  ServerController: {
    DeleteFavoriteServer(id: string): void;
    GetPublicServer(id: string): PublicServerDTO;
    ListFavoriteServers(): FavoriteServerDTO[];
    ListPublicServers(): PublicServerDTO[];
    SaveFavoriteServer(request: SaveFavoriteServerRequest): FavoriteServerDTO;
  };
  NewsController: {
    MarkSeen(ids: string[]): void;
    OpenArticle(address: string): void;
    Sync(force: boolean): NewsFeedDTO;
  };
  LogController: {
    // The path written; empty when the user cancelled.
    ExportLogs(): string;
    ListLogs(limit: number): string[];
    OpenLogsDirectory(): void;
    WriteLog(level: string, message: string, attributes: Record<string, string>): void;
  };
  SettingsController: {
    DetectOptimum(): OptimumStatusDTO;
    GetDataFolder(): DataFolderDTO;
    GetOptimumStatus(): OptimumStatusDTO;
    GetSettings(): SettingsDTO;
    InspectOptimum(path: string): OptimumStatusDTO;
    MoveDataFolder(path: string): void;
    OpenDirectory(path: string): void;
    OpenOptimumInstallationGuide(): void;
    // Each dialog answers "" (an empty list) when cancelled.
    SelectDataFolder(): string;
    SelectGameArchive(): string;
    SelectGameDirectory(): string;
    SelectModFile(): string;
    SelectModFiles(): string[];
    SelectOptimumInstallation(): string;
    SetLibrarySort(sort: string): SettingsDTO;
    UpdateSettings(settings: SettingsDTO): SettingsDTO;
    ValidateDataFolderTarget(path: string): void;
  };
  LauncherUpdateController: {
    CheckUpdates(channel: string): LauncherUpdateDTO;
    CurrentVersion(): string;
    // Resolves once the hand-over has started; the launcher quits soon after.
    InstallUpdate(channel: string): void;
    OpenReleasePage(channel: string): void;
    // Only absolute http and https addresses open.
    OpenUrl(address: string): void;
  };
}

// Event name -> payload.
export interface Events {
  "data-folder:error": DataFolderError;
  "data-folder:progress": DataFolderProgress;
  "game:exited": GameExited;
  "game:recovery-suggestion": RecoverySuggestion;
  "game:started": GameStartedSession;
  "last-known-good:updated": { instanceId: string };
  "logs:append": string;
  "mods:downloads-changed": ModDownloadsChanged;
  "mods:task-progress": ModTaskProgress;
  "navigation:mouse": -1 | 1;
  "operation:created": Operation;
  "operation:updated": Operation;
  "operation:progress": Operation;
  "operation:completed": Operation;
  "operation:failed": Operation;
  "operation:removed": { id: string };
  "updates:progress": UpdateProgress;
}

export type ControllerName = keyof Controllers;
export type MethodName<C extends ControllerName> = keyof Controllers[C] & string;
type Signature<C extends ControllerName, M extends MethodName<C>> = Controllers[C][M] extends (
  ...args: infer A
) => infer R
  ? { args: A; result: R }
  : never;
export type Args<C extends ControllerName, M extends MethodName<C>> = Signature<C, M>["args"];
export type Result<C extends ControllerName, M extends MethodName<C>> = Signature<C, M>["result"];
export type EventName = keyof Events;
