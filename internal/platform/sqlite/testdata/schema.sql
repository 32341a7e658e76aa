CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL);
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  username TEXT NOT NULL,
  display_name TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  uid TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  is_default INTEGER NOT NULL DEFAULT 0,
  last_validated_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE game_versions (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  channel TEXT NOT NULL,
  platform TEXT NOT NULL,
  architecture TEXT NOT NULL,
  installation_dir TEXT NOT NULL,
  executable_path TEXT NOT NULL,
  status TEXT NOT NULL,
  installed_at TEXT NOT NULL,
  verified_at TEXT,
  size_bytes INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE instances (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  game_version_id TEXT NOT NULL REFERENCES game_versions(id),
  game_client TEXT NOT NULL DEFAULT 'vanilla',
  default_account_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
  directory TEXT NOT NULL UNIQUE,
  cover_path TEXT,
  status TEXT NOT NULL,
  launch_arguments TEXT NOT NULL DEFAULT '[]',
  environment_variables TEXT NOT NULL DEFAULT '{}',
  is_pinned INTEGER NOT NULL DEFAULT 0,
  last_played_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE installed_mods (
  id TEXT PRIMARY KEY,
  instance_id TEXT NOT NULL REFERENCES instances(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  version TEXT NOT NULL,
  file_name TEXT NOT NULL,
  file_path TEXT NOT NULL,
  enabled INTEGER NOT NULL,
  managed INTEGER NOT NULL,
  source TEXT NOT NULL,
  update_policy TEXT NOT NULL DEFAULT 'automatic',
  size_bytes INTEGER NOT NULL,
  installed_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE play_sessions (
  id TEXT PRIMARY KEY,
  instance_id TEXT NOT NULL REFERENCES instances(id) ON DELETE CASCADE,
  account_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
  version_id TEXT NOT NULL,
  process_id INTEGER,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  duration_sec INTEGER NOT NULL DEFAULT 0,
  exit_code INTEGER,
  crashed INTEGER NOT NULL DEFAULT 0,
  recovered INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE operations (
  id TEXT PRIMARY KEY,
  type TEXT NOT NULL,
  resource_id TEXT,
  title TEXT NOT NULL,
  status TEXT NOT NULL,
  progress REAL NOT NULL,
  current_bytes INTEGER NOT NULL,
  total_bytes INTEGER NOT NULL,
  bytes_per_second INTEGER NOT NULL,
  error_code TEXT,
  error_message TEXT,
  created_at TEXT NOT NULL,
  started_at TEXT,
  finished_at TEXT
, title_key TEXT, title_params TEXT);
CREATE TABLE app_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE INDEX accounts_uid_lookup ON accounts(uid) WHERE uid <> '';
CREATE TABLE last_known_good (
  instance_id TEXT PRIMARY KEY REFERENCES instances(id) ON DELETE CASCADE,
  recorded_at TEXT NOT NULL,
  game_version TEXT NOT NULL,
  snapshot_id TEXT,
  mods TEXT NOT NULL
);
CREATE TABLE favorite_servers (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  address TEXT NOT NULL,
  instance_id TEXT REFERENCES instances(id) ON DELETE SET NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE favorite_mods (mod_id TEXT PRIMARY KEY NOT NULL);
CREATE INDEX installed_mods_by_instance
  ON installed_mods(instance_id, name, enabled);
CREATE INDEX play_sessions_by_instance
  ON play_sessions(instance_id, rtrim(started_at, 'Z'), duration_sec);
CREATE INDEX play_sessions_by_start ON play_sessions(rtrim(started_at, 'Z'));
CREATE INDEX play_sessions_open ON play_sessions(ended_at)
  WHERE ended_at IS NULL;
CREATE INDEX play_sessions_by_account ON play_sessions(account_id);
CREATE INDEX instances_by_activity
  ON instances(rtrim(COALESCE(last_played_at, created_at), 'Z'));
CREATE INDEX instances_by_version
  ON instances(game_version_id, rtrim(created_at, 'Z'));
CREATE INDEX instances_by_account ON instances(default_account_id);
CREATE INDEX instances_by_status ON instances(status);
CREATE INDEX game_versions_by_install
  ON game_versions(rtrim(installed_at, 'Z'));
CREATE INDEX accounts_by_listing ON accounts(is_default DESC, display_name);
CREATE INDEX operations_by_creation ON operations(rtrim(created_at, 'Z'));
CREATE INDEX operations_by_status ON operations(status);
CREATE INDEX favorite_servers_by_update
  ON favorite_servers(rtrim(updated_at, 'Z'));
CREATE INDEX favorite_servers_by_instance ON favorite_servers(instance_id);
