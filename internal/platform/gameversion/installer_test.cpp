/*
 * Exercises Installer from download to finished folder, with an in-memory registry and a process
 * port that is either faked or forwarded to a real child process. The fixture wires these and a
 * real archive installer together; a test sets on_run to imitate registry changes made during
 * setup, calls Run, then checks the folder, the registry and the error text. The codec test stands
 * apart and checks how registry bytes map to values. The process tests run shell scripts in place
 * of setup programs.
 */
#include "internal/platform/gameversion/installer.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "internal/platform/filesystem/archive_installer.hpp"
#include "internal/platform/filesystem/filesystem_testing.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::gameversion {
namespace {

namespace fs = std::filesystem;

// Keys by path (no letter-case folding), each with its values.
class MemoryRegistry final : public Registry {
 public:
  base::Result<std::vector<std::string>> ListSubkeys(const std::string& key) override {
    if (!keys_.contains(key)) return base::Fail(kErrRegistryNotFound);
    std::vector<std::string> out;
    for (const auto& [path, values] : keys_) {
      // Keeps direct children only. For "SOFTWARE", the path "SOFTWARE\A" yields "A", while
      // "SOFTWARE\A\B" is skipped because another backslash follows the first part.
      if (path.size() > key.size() + 1 && path.starts_with(key + "\\") &&
          path.find('\\', key.size() + 1) == std::string::npos) {
        out.push_back(path.substr(key.size() + 1));
      }
    }
    return out;
  }
  base::Result<std::vector<std::string>> ListValueNames(const std::string& key) override {
    auto it = keys_.find(key);
    if (it == keys_.end()) return base::Fail(kErrRegistryNotFound);
    std::vector<std::string> out;
    for (const auto& [name, value] : it->second) out.push_back(name);
    return out;
  }
  base::Result<RawValue> ReadValue(const std::string& key, const std::string& name) override {
    auto it = keys_.find(key);
    if (it == keys_.end() || !it->second.contains(name)) {
      return base::Fail(kErrRegistryNotFound);
    }
    return it->second.at(name);
  }
  // Unlike Put, this does not create a missing key but fails, so code under test can't bring a key
  // back just by writing to it.
  base::Status WriteValue(const std::string& key, const std::string& name,
                          const RawValue& value) override {
    auto it = keys_.find(key);
    if (it == keys_.end()) return base::Fail(kErrRegistryNotFound);
    it->second[name] = value;
    return base::Ok();
  }
  base::Status DeleteValue(const std::string& key, const std::string& name) override {
    auto it = keys_.find(key);
    if (it == keys_.end() || it->second.erase(name) == 0) {
      return base::Fail(kErrRegistryNotFound);
    }
    return base::Ok();
  }
  // Erases this one key and leaves its subkeys in the map, so a caller that wants a whole tree
  // gone must delete each key in it.
  base::Status DeleteKey(const std::string& key) override {
    if (keys_.erase(key) == 0) return base::Fail(kErrRegistryNotFound);
    return base::Ok();
  }

  // Creates the key and its parents.
  void Put(const std::string& key, const std::string& name, const RawValue& value) {
    // For "A\B\C" this creates "A" and then "A\B"; the line after the loop adds the full key.
    // Indexing leaves the values of an existing key untouched.
    for (size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1)) {
      keys_[key.substr(0, at)];
    }
    keys_[key][name] = value;
  }
  // Put creates the key and its parents, then the placeholder value is taken out again, which
  // leaves a new key with no values.
  void Touch(const std::string& key) { Put(key, "", {}), keys_[key].erase(""); }
  bool Has(const std::string& key) const { return keys_.contains(key); }
  // Returns a copy, so a test can hold the state from before a run and compare it later. A missing
  // key reads as an empty map; use Has to tell the two apart.
  std::map<std::string, RawValue> Values(const std::string& key) const {
    auto it = keys_.find(key);
    return it == keys_.end() ? std::map<std::string, RawValue>{} : it->second;
  }

 private:
  std::map<std::string, std::map<std::string, RawValue>> keys_;
};

RawValue Text(const std::string& text, uint32_t type = kRegSz) {
  RegistryValue v;
  v.data_type = type;
  v.text = text;
  return *EncodeValue(v);
}

// Stands for the installer: changes the registry and fills the folder.
class FakeSetup final : public InstallerProcess {
 public:
  // Records the arguments, then calls the hook, then either forwards to inner or writes a 4-byte
  // game file. The hook thus changes the registry after the installer's snapshot and before its
  // restore, also when a real process runs.
  ProcessRun Run(const base::Context& ctx,
                 const std::vector<std::string>& argv) override {
    argv_ = argv;
    // Relies on "/DIR=" being the last argument, as InstallerArguments builds it.
    const std::string target = argv.back().substr(std::string("/DIR=").size());
    if (on_run) on_run(target);
    if (inner != nullptr) return inner->Run(ctx, argv);
    fs::create_directories(target + "/bin");
    std::ofstream(target + "/bin/Vintagestory.exe") << "game";
    return {};
  }
  std::function<void(const std::string& target)> on_run;
  InstallerProcess* inner = nullptr;
  std::vector<std::string> argv_;
};

const std::string kApp = "{VS-1234}";
// The uninstall key carries the application id plus "_is1"; kDirectory below uses the same id
// without that suffix.
const std::string kUninstall = std::string(kUninstallKey) + "\\" + kApp + "_is1";
const std::string kDirectory = "SOFTWARE\\" + kApp;

class InstallerTest : public ::testing::Test {
 protected:
  // The "versions" parent is not created by the fixture, so Install has to make it.
  std::string Target() const { return (dir_ / "versions/1.0").string(); }
  std::string Setup(const std::string& name = "setup.exe") {
    const std::string path = (dir_ / name).string();
    std::ofstream(path) << "x";
    return path;
  }
  base::Result<versions::InstalledFiles> Run(const std::string& download,
                                             base::Context ctx = {}) {
    return installer_.Install(ctx, download, Target(), {});
  }

  testsupport::TempDir dir_;
  MemoryRegistry registry_;
  FakeSetup setup_;
  filesystem::ArchiveInstaller archives_;
  // Holds pointers to the three members above, so it must stay declared after them: it is then
  // built last and destroyed first.
  Installer installer_{{.archives = &archives_, .registry = &registry_, .process = &setup_}};
};

TEST_F(InstallerTest, ArchivesGoToTheArchiveInstaller) {
  fs::create_directories(Target());
  std::ofstream(Target() + "/stale") << "old";
  // The upper-case ending checks that archives are recognised without regard to letter case.
  const std::string download = (dir_ / "vs_client_linux-x64_1.0.TAR.GZ").string();
  ASSERT_TRUE(filesystem::testkit::WriteGzip(
      download, filesystem::testkit::Tar({{.name = "vs/Vintagestory", .data = "game"}})));
  std::vector<int64_t> done;
  auto installed = installer_.Install({}, download, Target(),
                                      [&](int64_t d, int64_t) { done.push_back(d); });
  ASSERT_TRUE(installed) << installed.error().Text();
  EXPECT_EQ(installed->executable_path, Target() + "/vs/Vintagestory");
  EXPECT_FALSE(fs::exists(Target() + "/stale"));
  EXPECT_FALSE(done.empty());
  // No recorded arguments means the setup process was never started.
  EXPECT_TRUE(setup_.argv_.empty());
}

TEST_F(InstallerTest, RunsTheWindowsInstallerSilently) {
  fs::create_directories(Target());
  std::ofstream(Target() + "/stale") << "old";
  auto installed = Run(Setup("SETUP.EXE"));
  ASSERT_TRUE(installed) << installed.error().Text();
  EXPECT_EQ(installed->executable_path, Target() + "/bin/Vintagestory.exe");
  // The 4 bytes are "game" alone; a surviving stale file would have added 3.
  EXPECT_EQ(installed->size_bytes, 4);
  EXPECT_FALSE(fs::exists(Target() + "/stale"));
  EXPECT_EQ(setup_.argv_, InstallerArguments(dir_ / "SETUP.EXE", Target()));
  // The installer's path plus eight switches.
  EXPECT_EQ(setup_.argv_.size(), 9u);

  auto refused = Run(Setup("notes.txt"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Text(),
            "the official Windows distribution must be an EXE installer");
  // The refusal comes before the target is cleared, so the version from the first run is still
  // there.
  EXPECT_TRUE(fs::exists(Target() + "/bin/Vintagestory.exe"));
}

// The existing registration points to another folder. The fake setup then overwrites and adds
// values in both keys, and the test checks which of these changes are undone.
TEST_F(InstallerTest, KeepsAHandInstalledRegistration) {
  registry_.Put(kUninstall, "DisplayName", Text("Vintage Story 1.19"));
  registry_.Put(kUninstall, "InstallLocation", Text("C:\\Games\\Vintage Story"));
  registry_.Put(kDirectory, "Inno Setup: App Path", Text("C:\\Games\\Vintage Story"));
  registry_.Put(kDirectory, "Other", Text("mine"));
  RegistryValue multi;
  multi.data_type = kRegMultiSz;
  multi.list = {"a", "b"};
  // A list with an empty text between its items: "a", "", "b".
  RawValue with_gap = Text("a");
  with_gap.type = kRegMultiSz;
  // Text is UTF-16, so two zero bytes are one terminator. The first pair, coming after the one
  // that ends "a", forms the empty item; the last pair closes the list.
  with_gap.data += std::string(2, '\0') + Text("b").data + std::string(2, '\0');
  registry_.Put(kUninstall, "Tasks", with_gap);
  registry_.Put(kUninstall, "Odd", {5, "abcd"});
  const auto before = registry_.Values(kUninstall);

  setup_.on_run = [&](const std::string& target) {
    registry_.Put(kUninstall, "InstallLocation", Text(target));
    registry_.Put(kUninstall, "Added", Text("new"));
    registry_.Put(kUninstall, "Odd", {5, "wxyz"});
    registry_.Put(kDirectory, "Inno Setup: App Path", Text(target));
    registry_.Put(kDirectory, "Inno Setup: Added", Text(target));
    registry_.Put(kDirectory, "Other", Text("changed"));
    registry_.Put(kDirectory, "Other2", Text("added"));
  };
  ASSERT_TRUE(Run(Setup()));

  auto after = registry_.Values(kUninstall);
  EXPECT_EQ(DecodeValue(after["InstallLocation"]).text, "C:\\Games\\Vintage Story");
  EXPECT_FALSE(after.contains("Added"));
  // Types outside the table keep what the installer wrote.
  EXPECT_EQ(after["Odd"], (RawValue{5, "wxyz"}));
  // The list comes back without its empty item, because it is restored in the form that encoding
  // {"a", "b"} gives, not as the original bytes.
  EXPECT_EQ(DecodeValue(after["Tasks"]), multi);
  EXPECT_EQ(*EncodeValue(multi), after["Tasks"]);
  // These two values are known to differ from before, so they are dropped from both sides; all
  // others must match byte for byte.
  after.erase("Tasks");
  after.erase("Odd");
  auto expected = before;
  expected.erase("Tasks");
  expected.erase("Odd");
  EXPECT_EQ(after, expected);

  auto directory = registry_.Values(kDirectory);
  EXPECT_EQ(DecodeValue(directory["Inno Setup: App Path"]).text, "C:\\Games\\Vintage Story");
  EXPECT_FALSE(directory.contains("Inno Setup: Added"));
  // Values not of the installer's own are neither saved nor deleted.
  EXPECT_EQ(DecodeValue(directory["Other"]).text, "changed");
  EXPECT_TRUE(directory.contains("Other2"));
}

// Here no registration exists beforehand and the one written points at the target, so the restore
// must delete it along with the related SOFTWARE key.
TEST_F(InstallerTest, RemovesTheRegistrationOfItsOwnInstall) {
  registry_.Touch(kUninstallKey);
  setup_.on_run = [&](const std::string& target) {
    // The spaces check that the location is still matched to the target when it has blanks around
    // it.
    registry_.Put(kUninstall, "InstallLocation", Text(" " + target + " "));
    registry_.Put(kUninstall, "DisplayName", Text("Game 1.0"));
    // Put also creates kDirectory itself, without values, so both the parent and its subkey have
    // to go.
    registry_.Put(kDirectory + "\\Sub", "Inno Setup: X", Text("x"));
  };
  ASSERT_TRUE(Run(Setup()));
  EXPECT_FALSE(registry_.Has(kUninstall));
  EXPECT_FALSE(registry_.Has(kDirectory));
  EXPECT_FALSE(registry_.Has(kDirectory + "\\Sub"));
  // The shared parent key existed before the run and must outlive the cleanup.
  EXPECT_TRUE(registry_.Has(kUninstallKey));
}

TEST(RegistryCodecTest, DecodesByType) {
  // The text ends at the first zero unit, so the odd byte "x" after it is ignored.
  EXPECT_EQ(DecodeValue({kRegSz, std::string("h\0i\0\0\0x", 7)}).text, "hi");
  // One byte is only half a UTF-16 unit and decodes to no text.
  EXPECT_EQ(DecodeValue({kRegSz, "h"}).text, "");
  // Numbers are little-endian: bytes 01 02 00 00 read as 0x0201. Data shorter than the type needs,
  // as in the next case, reads as 0.
  EXPECT_EQ(DecodeValue({kRegDword, std::string("\x01\x02\x00\x00", 4)}).number, 0x0201u);
  EXPECT_EQ(DecodeValue({kRegDword, "\x01"}).number, 0u);
  EXPECT_EQ(DecodeValue({kRegQword, std::string("\x01\0\0\0\0\0\0\x01", 8)}).number,
            0x0100000000000001u);
  // The units are "a", zero, "b", "c". "bc" has no terminator, so it is dropped and only "a"
  // remains.
  EXPECT_EQ(DecodeValue({kRegMultiSz, std::string("a\0\0\0b\0c\0", 8)}).list,
            (std::vector<std::string>{"a"}));
  RegistryValue unicode;
  unicode.data_type = kRegExpandSz;
  // Holds a two-byte UTF-8 character and a four-byte one that needs a surrogate pair in UTF-16, so
  // the round trip covers both conversions.
  unicode.text = "Sp\xc3\xa4t \xf0\x9f\x8e\xae";
  EXPECT_EQ(DecodeValue(*EncodeValue(unicode)), unicode);
  RegistryValue none;
  none.data_type = 9;
  EXPECT_FALSE(EncodeValue(none));
}

// A fake "setup.exe": a shell script run as the installer.
std::string WriteScript(const fs::path& path, const std::string& body) {
  // The temporary stream closes at the end of this statement. The file must be closed before it is
  // run, since Linux refuses to execute a file still open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

TEST_F(InstallerTest, RunsARealInstallerProcess) {
  GroupProcess process;
  setup_.inner = &process;
  const std::string args = (dir_ / "args").string();
  // The script logs its arguments one per line, then creates an executable in the target. $0 is
  // the script itself, so the folder switch is $8, and ${8#/DIR=} cuts off its prefix.
  const std::string ok = WriteScript(
      dir_ / "setup.exe",
      "for a in \"$@\"; do echo \"$a\" >> '" + args + "'; done\n"
      "dir=\"${8#/DIR=}\"\nmkdir -p \"$dir\" && : > \"$dir/vintagestory.exe\"\n");
  auto installed = Run(ok);
  ASSERT_TRUE(installed) << installed.error().Text();
  EXPECT_EQ(testsupport::ReadFile(args),
            "/SP-\n/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n/CURRENTUSER\n"
            "/NOICONS\n/MERGETASKS=!desktopicon\n/DIR=" + Target() + "\n");

  // Makes the target folder before it fails, so the check below proves that Install removed it.
  // The expected message shows both output streams captured and the final newline trimmed.
  const std::string failing = WriteScript(
      dir_ / "fail.exe", "echo out; echo err >&2; mkdir -p \"${8#/DIR=}\"; exit 3\n");
  auto failed = Run(failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(),
            "Windows game installer failed: exit status 3 (out\nerr)");
  EXPECT_FALSE(fs::exists(Target()));

  // Exits with status 0 but installs nothing, which reaches the search for the executable; that
  // error is passed on without a prefix.
  const std::string empty = WriteScript(dir_ / "empty.exe", "mkdir -p \"${8#/DIR=}\"\n");
  failed = Run(empty);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(),
            "Vintagestory executable was not found; specify its path relative "
            "to the archive root");
  EXPECT_FALSE(fs::exists(Target()));
}

// A descriptor that becomes readable once the process has exited, whoever
// reaps it; opened while the process still runs, so a reused id is never
// mistaken for it.
int OpenPidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// SIGKILL is only queued: a loaded machine may run the killed process a
// little longer before it exits, so its end is awaited, not sampled.
bool Exits(int pidfd) {
  pollfd exited{pidfd, POLLIN, 0};
  // Waits up to 60 seconds. A timeout makes poll return 0 and an error -1, and both count as not
  // exited.
  return ::poll(&exited, 1, 60'000) == 1;
}

// Runs a script that starts a background child and waits for it, cancels from a second thread, and
// checks that both processes end and that the registry and folder are cleaned up.
TEST_F(InstallerTest, ACancelEndsTheInstallerAndWhatItStarted) {
  GroupProcess process;
  setup_.inner = &process;
  registry_.Touch(kUninstallKey);
  setup_.on_run = [&](const std::string& target) {
    registry_.Put(kUninstall, "InstallLocation", Text(target));
  };
  const std::string pids = (dir_ / "pids").string();
  const std::string ready = (dir_ / "ready").string();
  // Writes the child's id, then the shell's own, the order in which they are read back. Renaming
  // the finished file to "ready" means the thread can't see it half written. The final wait keeps
  // the shell alive until it is killed.
  const std::string script = WriteScript(
      dir_ / "setup.exe",
      "sleep 600 & echo $! > '" + pids + "'; echo $$ >> '" + pids + "'\n"
      "mv '" + pids + "' '" + ready + "'; wait\n");
  auto [ctx, cancel] = base::Context::WithCancel(base::Context());
  pid_t child = 0, shell = 0;
  int child_fd = -1, shell_fd = -1;
  // Run blocks until the process ends, so the cancel has to come from another thread.
  std::thread canceller([&, cancel = cancel] {
    while (!fs::exists(ready)) std::this_thread::yield();
    std::ifstream(ready) >> child >> shell;
    // Both descriptors are opened before cancel is called, while the processes are still there to
    // refer to.
    child_fd = OpenPidfd(child);
    shell_fd = OpenPidfd(shell);
    cancel();
  });
  auto cancelled = Run(script, ctx);
  // The thread writes child, shell and both descriptors; joining it first makes them safe to read
  // here.
  canceller.join();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().SameAs(base::kCanceled));
  ASSERT_GT(child, 0);
  ASSERT_GE(child_fd, 0) << std::strerror(errno);
  ASSERT_GE(shell_fd, 0);
  EXPECT_TRUE(Exits(child_fd));
  EXPECT_TRUE(Exits(shell_fd));
  ::close(child_fd);
  ::close(shell_fd);
  // The hook added this key during the run, so its absence shows that the registry is restored
  // after a cancel too.
  EXPECT_FALSE(registry_.Has(kUninstall));
  EXPECT_FALSE(fs::exists(Target()));
}

}  // namespace
}  // namespace kestrune::platform::gameversion
