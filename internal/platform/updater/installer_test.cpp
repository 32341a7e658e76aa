/*
 * Runs the installer and its shell helper as real processes on temporary folders. Small functions
 * spawn programs in groups of their own, collect exit codes and wait for files that other
 * processes write. The tests go from refused input, through a whole update against a test release
 * server, to archives with links that leave the release and helpers killed at random moments.
 * HelperRun starts the script directly instead of going through Apply, so the last two tests need
 * no launcher process.
 */
#include "internal/platform/updater/installer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string_view>
#include <thread>

#include "internal/platform/filesystem/filesystem_testing.hpp"
#include "internal/platform/updater/installation_mode.hpp"
#include "internal/platform/updater/updater_testing.hpp"
#include "testing/temp_dir.hpp"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace kestrune::platform::updater {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using Clock = std::chrono::steady_clock;

using testsupport::ReadFile;
using testsupport::WriteFile;

// stat follows links, so a link to an executable file passes too; a test that must rule out a link
// has to ask separately.
bool Executable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & S_IXUSR) != 0;
}

// A child process in a process group of its own, with this process's
// environment plus `env`; its standard output goes to `out_fd` when set.
pid_t Spawn(const std::vector<std::string>& args,
            const std::vector<std::string>& env, int out_fd = -1) {
  // The caller's entries come first, and an inherited one with the same name is left out, so a
  // name from `env` does not appear a second time. The "=" in the comparison keeps "HOME=/x" from
  // replacing a variable whose name merely starts or ends differently.
  std::vector<std::string> environment = env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& mine : env) {
      replaced = replaced || mine.starts_with(name + "=");
    }
    if (!replaced) environment.push_back(entry);
  }
  // The pointers refer to the strings in `args` and `environment`, which must not change before
  // posix_spawn has returned; both lists end with a null pointer, as exec requires.
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : environment)
    envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child the leader of a new group whose number is its own process id, so a
  // kill of the negative id reaches it and the children it leaves in that group.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  pid_t pid = -1;
  // posix_spawn returns its error number instead of setting errno; callers here see just -1.
  if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data()) !=
      0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// Gives exit codes in the shell's manner: a normal exit gives its code, a death by signal 128 plus
// the signal, so SIGKILL (9) gives 137. When waitpid fails the result is -1. It also reaps the
// child, so a process id can be waited for once.
int Wait(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for a file another process writes; false after `limit`.
// Waits for another process to write `text` into the file at `path`.
bool AwaitText(const fs::path& path, std::string_view text,
               std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    // The file may not exist yet, so that is asked before reading; the whole content is read again
    // on each round because the writer may still be adding to it.
    if (fs::exists(path) && ReadFile(path).find(text) != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool AwaitFile(const fs::path& path, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    // An empty file does not count: a shell redirection creates the file before the command has
    // written anything into it.
    if (fs::exists(path) && !ReadFile(path).empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Each case breaks one rule and expects the exact message, which also fixes the order of the
// checks: the missing archive has a valid name and process id, so it gets as far as lstat.
TEST(InstallerTest, RefusesWhatIsNoReleaseArchive) {
  testsupport::TempDir dir;
  WriteFile(dir / "update.tar.gz", "archive");
  WriteFile(dir / "update.zip", "archive");
  fs::create_directories(dir / "folder.tar.gz");
  fs::create_symlink(dir / "update.tar.gz", dir / "link.tar.gz");
  struct Case {
    std::string path;
    int64_t pid;
    std::string want;
  };
  const std::vector<Case> cases = {
      {(dir / "update.zip").string(), 1,
       "Linux launcher update is not a release archive"},
      {(dir / "update.tar.gz").string(), 0, "invalid launcher process ID"},
      {(dir / "missing.tar.gz").string(), 1,
       "inspect launcher installer: lstat " +
           (dir / "missing.tar.gz").string() + ": No such file or directory"},
      {(dir / "link.tar.gz").string(), 1,
       "launcher installer is not a safe regular file"},
      {(dir / "folder.tar.gz").string(), 1,
       "launcher installer is not a safe regular file"},
  };
  Installer installer("/usr/bin/true");
  for (const Case& c : cases) {
    base::Status got = installer.Apply({}, c.path, c.pid);
    ASSERT_FALSE(got) << c.path;
    EXPECT_EQ(got.error().Text(), c.want);
  }
  // All the refusals come before the first write, so no script may be left in the folder.
  EXPECT_FALSE(fs::exists(dir / kUpdateScriptName));
}

// The reason comes from the grandchild's failed execve, sent back as an errno through the report
// pipe.
TEST(InstallerTest, StartDetachedReportsAProgramThatCannotRun) {
  base::Status got = StartDetached({"/nonexistent/program"});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(),
            "exec /nonexistent/program: No such file or directory");
}

// An installation with the old launcher and some files beside it.
struct Installation {
  fs::path folder;
  std::string launcher;

  static Installation Make(const fs::path& folder, const std::string& launcher,
                           int extra_files) {
    WriteFile(folder / "kestrune", launcher);
    // Owner and group may run the old launcher (mode 0750), so a test can later tell whether the
    // execute bit survived.
    fs::permissions(folder / "kestrune", fs::perms::owner_all |
                                             fs::perms::group_read |
                                             fs::perms::group_exec);
    WriteFile(folder / kInstallMarker, "");
    WriteFile(folder / "lib" / "data.txt", "old data");
    for (int i = 0; i < extra_files; ++i) {
      WriteFile(folder / "share" / ("file " + std::to_string(i)), "old");
    }
    return {folder, launcher};
  }
};

// The names under share/ match those that Installation::Make writes for the same count, so an
// update replaces each of them, while lib/added.txt is new to the folder.
std::vector<std::pair<std::string, std::string>> NewFiles(int extra_files) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"lib/data.txt", "new data"}, {"lib/added.txt", "added"}};
  for (int i = 0; i < extra_files; ++i) {
    files.emplace_back("share/file " + std::to_string(i), "new");
  }
  return files;
}

// Drives the whole path: a running launcher finds, downloads and verifies a release, hands it to
// the helper and exits, after which the helper replaces the files and starts the new launcher.
TEST(InstallerTest, UpdatesAnInstallationEndToEnd) {
  testsupport::TempDir dir;
  // Blanks and both kinds of quotes stand in the paths so that a missing quotation in the helper's
  // script breaks the test.
  const fs::path home = dir / "home with 'single' and \"double\" quotes";
  const fs::path folder = home / "Apps" / "Kestrune \"stable\" build";
  const fs::path data = home / ".config" / "kestrune data";
  const fs::path marker = dir / "started";
  fs::create_directories(folder);
  fs::copy_file(KST_UPDATE_STANDIN, folder / "kestrune");
  WriteFile(folder / kInstallMarker, "");
  WriteFile(folder / "lib" / "data.txt", "old data");

  testkit::TestKey key;
  testkit::ReleaseServer server;
  // The new launcher is a script that writes its working directory into the marker file. This
  // proves both that it was started and that it was started in the installation folder.
  const std::string new_launcher =
      "#!/bin/sh\nprintf '%s\\n' \"$PWD\" > \"$KST_STARTED_MARKER\"\n";
  const std::string archive =
      testkit::ReleaseArchive("kestrune-1.1.0", new_launcher, NewFiles(0));
  server.SetReleases({testkit::SignedRelease("v1.0.0", "old", key),
                      testkit::SignedRelease("v1.1.0", archive, key)});
  WriteFile(dir / "ca.pem", server.CertificatePEM());

  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = Spawn(
      {(folder / "kestrune").string(), data.string(), server.ApiUrl(),
       (dir / "ca.pem").string(), key.PublicKeyLine(), "1.0.0", "2000"},
      {"HOME=" + home.string(),
       "XDG_STATE_HOME=", "APPIMAGE=", "KST_STARTED_MARKER=" + marker.string()},
      out[1]);
  ASSERT_GT(pid, 0);
  ::close(out[1]);
  std::string phases;
  char buffer[256];
  // The loop ends when no process holds the pipe's write end any more, so the parent has closed
  // its copy above. The detached helper must not keep one either, or this would wait for the
  // helper as well.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
    phases.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // 0: installed, and nothing in the folder changed while it lived 2 s.
  ASSERT_EQ(Wait(pid), 0) << phases;
  // The number of "downloading" lines depends on how the transfer is cut into pieces, so one or
  // more are accepted; the order of the phases is fixed.
  EXPECT_THAT(phases, MatchesRegex("checking\n(downloading\n)+signature\n"
                                   "installing\nrestarting\n"));

  ASSERT_TRUE(AwaitFile(marker, std::chrono::seconds(60)));
  EXPECT_EQ(ReadFile(marker), folder.string() + "\n");
  EXPECT_EQ(ReadFile(folder / "kestrune"), new_launcher);
  EXPECT_TRUE(Executable(folder / "kestrune"));
  EXPECT_EQ(ReadFile(folder / "lib" / "data.txt"), "new data");
  EXPECT_EQ(ReadFile(folder / "lib" / "added.txt"), "added");
  // The folder must be alone in its parent again: whatever the helper unpacked beside it has to be
  // gone.
  for (const auto& entry : fs::directory_iterator(folder.parent_path())) {
    EXPECT_EQ(entry.path(), folder) << "left beside the installation";
  }

  // The log has the hand-over's lines; the last one is written after the
  // new launcher has started, so it may still be on its way.
  const fs::path log_file =
      home / ".local" / "state" / "kestrune" / "update.log";
  EXPECT_TRUE(AwaitText(log_file, "Update completed successfully",
                        std::chrono::seconds(60)));
  const std::string log = ReadFile(log_file);
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 4u) << log;
  const std::string stamp =
      R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\] )";
  EXPECT_THAT(lines[0], MatchesRegex(stamp + "Waiting for launcher process " +
                                     std::to_string(pid) + " to exit"));
  EXPECT_THAT(lines[1], HasSubstr("] Starting installer: " + data.string() +
                                  "/updates/"));
  EXPECT_THAT(lines[1],
              HasSubstr("/Kestrune-Launcher-v1.1.0-linux-amd64.tar.gz"));
  // The stamp "[YYYY-MM-DD HH:MM:SS] " is 22 characters long: 19 for date and time with the blank
  // between them, 2 brackets and the blank after them.
  EXPECT_EQ(lines[2].substr(22),
            "Starting updated launcher: " + (folder / "kestrune").string());
  EXPECT_EQ(lines[3].substr(22), "Update completed successfully");

  // The session stays for the next start's purge, with the helper in it.
  std::vector<fs::path> sessions;
  for (const auto& e : fs::directory_iterator(data / "updates")) {
    sessions.push_back(e.path());
  }
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_TRUE(fs::exists(sessions[0] / kUpdateScriptName));
  EXPECT_EQ(fs::status(sessions[0] / kUpdateScriptName).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

// Starts the helper over a fresh copy of the installation, as Apply would
// but with a lock nobody holds, in a process group of its own.
class HelperRun {
 public:
  // Passes 1 as the process id although that process keeps running: the free lock, not the id,
  // lets the helper go on. The destructor does not wait for the helper, so a test calls Wait
  // before its temporary folder is removed.
  HelperRun(const fs::path& dir, const std::string& archive, int extra_files)
      : install_(Installation::Make(dir / "install dir",
                                    "#!/bin/sh\necho old\n", extra_files)) {
    WriteFile(dir / "session" / "release.tar.gz", archive);
    WriteFile(dir / "session" / kUpdateScriptName, kUpdateScript);
    WriteFile(dir / "session" / kLauncherLockName, "");
    pid_ = Spawn({kShell, (dir / "session" / kUpdateScriptName).string(),
                  (dir / "session" / "release.tar.gz").string(), "1",
                  (install_.folder / "kestrune").string(),
                  (dir / "session" / kLauncherLockName).string()},
                 {"HOME=" + dir.string(), "XDG_STATE_HOME="});
  }
  pid_t Pid() const { return pid_; }
  const Installation& Install() const { return install_; }

 private:
  Installation install_;
  pid_t pid_;
};

// A release archive of one top folder with the marker and `entries`.
std::string ArchiveWith(std::vector<filesystem::testkit::TarEntry> entries) {
  namespace fstest = filesystem::testkit;
  // The folder entry and the marker go in front, so the archive names the top folder before
  // anything inside it. In a tar header type '5' is a directory and '2' a symbolic link.
  entries.insert(entries.begin(),
                 {{.name = "kestrune-1.1.0/", .type = '5', .mode = 0755},
                  {.name = "kestrune-1.1.0/" + std::string(kInstallMarker)}});
  testsupport::TempDir dir("kestrune-release");
  const std::string path = (dir / "release.tar.gz").string();
  EXPECT_TRUE(fstest::WriteGzip(path, fstest::Tar(entries)));
  // The archive is returned as bytes, because its temporary folder is deleted when this function
  // ends.
  return ReadFile(path);
}

TEST(InstallerTest, TheHelperRefusesLinksThatLeaveTheRelease) {
  using Entry = filesystem::testkit::TarEntry;
  const Entry launcher{.name = "kestrune-1.1.0/kestrune",
                       .data = "#!/bin/sh\necho new\n",
                       .mode = 0755};
  auto link = [](const std::string& name, const std::string& target) {
    return Entry{.name = "kestrune-1.1.0/" + name, .type = '2', .link = target};
  };
  struct Case {
    std::string name;
    std::vector<Entry> entries;
    std::string failure;  // empty: installed
  };
  // A link is judged from the folder it stands in: from kestrune-1.1.0/lib, "../../outside" climbs
  // to the release folder with the first step and out of it with the second. "current" pointing to
  // "lib" stays inside and is installed as a link.
  const std::vector<Case> cases = {
      {"launcher is a link",
       {link("kestrune", "/bin/true")},
       "The updated launcher executable is not a regular file"},
      {"absolute link",
       {link("lib/passwd", "/etc/passwd"), launcher},
       "The update holds a link that leaves it: kestrune-1.1.0/lib/passwd"},
      {"link up and out",
       {{.name = "kestrune-1.1.0/lib/", .type = '5', .mode = 0755},
        link("lib/up", "../../outside"),
        launcher},
       "The update holds a link that leaves it: kestrune-1.1.0/lib/up"},
      {"link inside", {link("current", "lib"), launcher}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    HelperRun run(dir.path(), ArchiveWith(c.entries), 0);
    const fs::path exe = run.Install().folder / "kestrune";
    const int status = Wait(run.Pid());
    const std::string log = ReadFile(dir / ".local/state/kestrune/update.log");
    if (c.failure.empty()) {
      ASSERT_EQ(status, 0) << log;
      EXPECT_EQ(fs::read_symlink(run.Install().folder / "current"), "lib");
      continue;
    }
    EXPECT_EQ(status, 1);
    EXPECT_THAT(log, HasSubstr("Update failed: " + c.failure));
    // A refusal must come before the first file is moved, so the old launcher and its folder are
    // unchanged.
    EXPECT_FALSE(fs::is_symlink(exe));
    EXPECT_EQ(ReadFile(exe), run.Install().launcher) << "the old one stays";
    EXPECT_FALSE(fs::exists(run.Install().folder / "lib/passwd"));
    EXPECT_FALSE(fs::exists(run.Install().folder / "lib/up"));
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_FALSE(
          entry.path().filename().string().starts_with("install dir.update-"))
          << "staging left behind";
    }
  }
}

// Kills the helper at 20 random moments and checks that the launcher is then either entirely the
// old one or entirely the new one, and executable in both cases.
TEST(InstallerTest, AKilledHelperLeavesAWholeLauncher) {
  constexpr int kFiles = 100;
  const std::string new_launcher = "#!/bin/sh\necho new\n";
  const std::string archive =
      testkit::ReleaseArchive("kestrune-1.1.0", new_launcher, NewFiles(kFiles));

  // How long one whole run takes.
  Clock::duration whole;
  {
    testsupport::TempDir dir;
    const Clock::time_point start = Clock::now();
    HelperRun run(dir.path(), archive, kFiles);
    ASSERT_EQ(Wait(run.Pid()), 0);
    whole = Clock::now() - start;
    RecordProperty(
        "whole_run_ms",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(whole)
                .count()));
    EXPECT_EQ(ReadFile(run.Install().folder / "kestrune"), new_launcher);
    EXPECT_EQ(ReadFile(run.Install().folder / "share" / "file 7"), "new");
  }

  // The seed is shown with a failure, so the same sleep times can be drawn again. The distribution
  // needs its lower bound not to exceed the upper one, so the measured run must last at least 400
  // ms.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // Most of a run is the wait after the lock; the kills land after it.
  std::uniform_int_distribution<int64_t> moment(
      std::chrono::duration_cast<std::chrono::microseconds>(
          std::chrono::milliseconds(400))
          .count(),
      std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
  int replaced = 0;
  for (int i = 0; i < 20; ++i) {
    testsupport::TempDir dir;
    HelperRun run(dir.path(), archive, kFiles);
    // The kill after this sleep goes to the whole group, because a command started by the shell
    // would otherwise live on and finish its step.
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(-run.Pid(), SIGKILL);
    Wait(run.Pid());
    const fs::path exe = run.Install().folder / "kestrune";
    const std::string now = ReadFile(exe);
    EXPECT_TRUE(now == run.Install().launcher || now == new_launcher)
        << "kill " << i << ": " << now;
    EXPECT_TRUE(Executable(exe)) << "kill " << i;
    // Counted and recorded but not asserted, as timing decides how many runs got as far as the new
    // launcher.
    replaced += now == new_launcher;
  }
  RecordProperty("replaced", replaced);
}

}  // namespace
}  // namespace kestrune::platform::updater
