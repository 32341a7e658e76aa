#include "internal/platform/sqlite/database.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/log.hpp"
#include "internal/platform/securefs/securefs.hpp"
#include "internal/platform/sqlite/db.hpp"
#include "internal/platform/sqlite/migrations.hpp"

namespace kestrune::platform::sqlite {

const base::Error kErrStoreClosed = base::Sentinel("database is closed");

namespace {

constexpr int kBusyTimeoutMs = 5000;
// The connection's page cache, in KiB. SQLite's default of 2 MiB fills up
// with a large library's lists and stays allocated; the pages it no longer
// holds come back from the system's file cache, which reads them as fast
// as the list needs.
constexpr int kPageCacheKib = 512;

using securefs::ErrnoError;

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

base::Result<std::string> AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return base::Fail(ErrnoError("absolute path of", path, ec.value()));
  return CleanPath(absolute.string());
}

base::Status ProtectFile(const std::string& path) {
  return securefs::Apply(path, securefs::kFileMode, /*inheritable=*/false);
}

// Makes sure a private, regular database file exists at `path`: created
// exclusively with 0600 in a 0700 folder, and never a link.
base::Status PrepareDatabasePath(const std::string& path) {
  KST_TRY(securefs::MakeDirs(ParentOf(path)));
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT) return base::Fail(ErrnoError("lstat", path, errno));
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return base::Fail(ErrnoError("open", path, errno));
    if (close(fd) != 0) return base::Fail(ErrnoError("close", path, errno));
  } else if (!S_ISREG(st.st_mode)) {
    return base::Fail("database path is not a regular file");
  }
  return ProtectFile(path);
}

base::Status ConfigureConnection(Connection& conn) {
  KST_TRY(conn.Exec("PRAGMA foreign_keys = ON"));
  return conn.Exec(fmt::format("PRAGMA busy_timeout = {}", kBusyTimeoutMs));
}

// Write-ahead logging keeps a commit to one append and one sync of the log,
// without touching the main file, so frequent small saves (operation
// progress) stay cheap. The sync on every commit (FULL rather than NORMAL)
// is what keeps the last commits through a power cut: a record must not
// vanish while the folder it describes stays. Switching it on rewrites the
// file header, so a file of something else or of a newer program gets it
// only once the migrations have accepted it (a refused file stays byte for
// byte as it was); a new file or one at a known version gets it before
// them, so that each migration's commit is one log append rather than a
// journal created, synced and deleted.
base::Status EnableWriteAheadLog(Connection& conn) {
  KST_TRY(conn.Exec("PRAGMA journal_mode = WAL"));
  return conn.Exec("PRAGMA synchronous = FULL");
}

}  // namespace

base::Result<std::shared_ptr<Database>> Database::Open(
    const std::string& path) {
  KST_TRY(PrepareDatabasePath(path));
  KST_ASSIGN(std::unique_ptr<Connection> conn, Connection::Open(path));
  // From here on every failure closes the handle: `conn` owns it.
  KST_TRY(ConfigureConnection(*conn));
  KST_ASSIGN(std::string absolute, AbsolutePath(path));
  std::string data_root = ParentOf(absolute);
  // A file that cannot be read is left to the migrations, which say why.
  bool own_schema = IsOwnSchema(*conn).value_or(false);
  if (own_schema) KST_TRY(EnableWriteAheadLog(*conn));
  KST_TRY(Migrate(*conn, data_root));
  if (!own_schema) KST_TRY(EnableWriteAheadLog(*conn));
  // Only once the migrations have accepted the file: the pragma reads it.
  KST_TRY(conn->Exec(fmt::format("PRAGMA cache_size = -{}", kPageCacheKib)));
  KST_TRY(ProtectFile(path));
  base::log::Info("database opened and migrated", {{"file", BaseName(path)}});
  return std::shared_ptr<Database>(
      new Database(std::move(conn), std::move(data_root)));
}

Database::Database(std::unique_ptr<Connection> conn, std::string data_root)
    : conn_(std::move(conn)), paths_(data_root) {}

Database::~Database() { (void)Close(); }

Database::Section::Section(Database& db, const base::Context& ctx)
    : lock_(db.mu_) {
  if (!db.conn_) {
    error_ = kErrStoreClosed;
  } else if (base::Error err = ctx.Err()) {
    error_ = err;
  } else {
    conn_ = db.conn_.get();
    conn_->SetInterrupt(&ctx);
  }
}

Database::Section::~Section() {
  if (conn_ != nullptr) conn_->SetInterrupt(nullptr);
}

base::Status Database::Close() {
  std::scoped_lock lock(mu_);
  if (!conn_) return base::Ok();
  std::unique_ptr<Connection> conn = std::move(conn_);
  return conn->Close();
}

base::Status Database::RelocatePaths(const base::Context& ctx,
                                     std::string_view old_root,
                                     std::string_view new_root) {
  return Locked(ctx, [&](Connection& conn) -> base::Status {
    KST_ASSIGN(Transaction tx, Transaction::Begin(conn));
    KST_TRY(RelativizePathsUnder(conn, old_root));
    KST_TRY(RelativizePathsUnder(conn, new_root));
    return tx.Commit();
  });
}

}  // namespace kestrune::platform::sqlite
