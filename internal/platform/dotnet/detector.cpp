/*
 * Looks for an installed .NET runtime of a given major version on Linux and reports its root
 * folder, version and how it was found. Detect gathers candidate roots in order of preference and
 * returns the first that holds both a host resolver and a matching shared runtime. It reaches the
 * system through function members, which NewDetector fills with the helpers defined here. The
 * helpers report failure as a value, and a failed lookup just means fewer candidates.
 */
#include "internal/platform/dotnet/detector.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "base/environment.hpp"
#include "base/text.hpp"
#include "base/url.hpp"
#include "internal/buildinfo/semver.hpp"

namespace kestrune::platform::dotnet {

RuntimeDetector::~RuntimeDetector() = default;

namespace {

// Counts the bytes of a line before trimming, without its newline; a line of exactly 65,536 bytes
// is still accepted.
constexpr size_t kMaxInfoLine = 64 * 1024;

// `source` is a label that ends up in Runtime::source when this root is chosen.
struct Candidate {
  std::string root;
  std::string source;
};

// Names of the real sub-folders (links not followed); empty when the folder
// cannot be listed.
std::optional<std::vector<std::string>> SubFolders(const std::string& dir) {
  // The handle closes the folder on every way out of the function.
  std::unique_ptr<DIR, int (*)(DIR*)> handle(::opendir(dir.c_str()),
                                             ::closedir);
  if (!handle) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(handle.get())) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st;
    // lstat looks at the entry itself, so a version folder that is a symbolic link is not listed.
    if (::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      names.push_back(name);
    }
  }
  return names;
}

// True when at least one sub-folder is named like a version. The names carry no "v", which the
// version functions expect, so it is put in front.
bool HasVersion(const std::string& dir) {
  const auto names = SubFolders(dir);
  if (!names) return false;
  for (const std::string& name : *names) {
    if (buildinfo::IsValidSemanticVersion("v" + name)) return true;
  }
  return false;
}

std::optional<std::string> CompatibleVersion(const std::string& root,
                                             int major) {
  // A shared runtime cannot be started without the host resolver, so a root lacking any version of
  // it is rejected whatever else it holds.
  if (!HasVersion(root + "/host/fxr")) return std::nullopt;
  const auto names = SubFolders(root + "/shared/Microsoft.NETCore.App");
  if (!names) return std::nullopt;
  std::optional<std::string> best;
  const std::string wanted = std::to_string(major);
  for (const std::string& name : *names) {
    const auto parsed = buildinfo::ParseSemanticVersion("v" + name);
    // The parsed major is text, so it is compared with the number as text; names that are not
    // versions are passed over.
    if (!parsed || parsed->major != wanted) continue;
    // Compares as versions and not as strings: of 8.0.4 and 8.0.10 the second is kept, although it
    // sorts first as text.
    if (!best ||
        buildinfo::CompareSemanticVersions("v" + name, "v" + *best) > 0) {
      best = name;
    }
  }
  return best;
}

// Works on the text alone: "/usr/bin/dotnet" gives "/usr/bin", "/dotnet" gives "/", and a bare
// "dotnet" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

base::Result<std::string> LookPath(const std::string& name) {
  const char* path = ::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "";
  while (true) {
    const size_t colon = dirs.find(':');
    // With no colon left, `colon` is npos and substr takes the whole rest, so the last entry is
    // tried before the loop ends.
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat st;
    // stat follows links, so a link to a program counts. One execute bit, for owner, group or
    // others, is enough; the first match in PATH order wins.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & 0111) != 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return base::Fail(base::Error("exec: \"" + name +
                                "\": executable file not found in $PATH"));
}

base::Result<std::string> EvalLinks(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return base::Fail(base::Error("lstat " + path + ": " +
                                  std::strerror(errno)));
  }
  return std::string(resolved);
}

base::Result<std::string> UserHome() {
  // An empty HOME is treated like a missing one, and the user database is asked instead.
  if (const char* home = ::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home);
  }
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr) {
    return std::string(pw->pw_dir);
  }
  return base::Fail("$HOME is not defined");
}

// Runs `executable --info` without a shell and returns its standard output.
base::Result<std::string> RunInfo(const std::string& executable) {
  int out[2];
  // Close-on-exec keeps both pipe ends out of the child, apart from the copy that dup2 places on
  // descriptor 1.
  if (::pipe2(out, O_CLOEXEC) != 0) return base::Fail("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // Standard input is empty, so the child cannot wait for typing, and its error output is dropped
  // instead of mixing with the result.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // argv needs writable character pointers, hence the local copies.
  std::string program = executable;
  std::string flag = "--info";
  char* argv[] = {program.data(), flag.data(), nullptr};
  const std::vector<std::string> environment = base::environment::ForChildren();
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv,
                    base::environment::Pointers(environment).data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // posix_spawn returns its error code and does not report through errno. There is no child to
  // wait for in this case.
  if (spawned != 0) {
    ::close(out[0]);
    return base::Fail(base::Error("start " + executable + ": " +
                                  std::strerror(spawned)));
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    // Ends once the last write end is closed, which is why the parent gave up its own above.
    // Reading before waitpid matters: a child with more output than the pipe holds would otherwise
    // block and never exit.
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Output from a run that was killed or exited with a non-zero status is thrown away, even if it
  // looks complete.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return base::Fail(base::Error(executable + " --info failed"));
  }
  return output;
}

}  // namespace

std::string RuntimeRootFromInfo(std::string_view output) {
  bool listing = false;
  while (!output.empty()) {
    const size_t newline = output.find('\n');
    std::string_view line = output.substr(0, newline);
    // One overlong line ends the search altogether, even if a usable line would follow.
    if (line.size() > kMaxInfoLine) return "";
    output.remove_prefix(newline == std::string_view::npos ? output.size()
                                                           : newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = base::TrimSpace(line);
    if (line == ".NET runtimes installed:") {
      listing = true;
      continue;
    }
    // The space at the end of the prefix makes the name match whole, so other frameworks in the
    // same list are skipped.
    if (!listing || !line.starts_with("Microsoft.NETCore.App ") ||
        !line.ends_with(']')) {
      continue;
    }
    const size_t open = line.rfind('[');
    if (open == std::string_view::npos) continue;
    // Leaves out both brackets: "[/a/b]" has 6 characters with `open` at 0, so 4 characters are
    // taken from position 1.
    const std::string folder(line.substr(open + 1, line.size() - open - 2));
    // Going up twice removes the framework's folder and then "shared".
    return FolderOf(FolderOf(base::CleanPath(folder)));
  }
  return "";
}

std::pair<Runtime, bool> Detector::Detect(int major) const {
  if (goos != "linux") return {Runtime{}, false};
  Runtime runtime;
  // The executable is kept in the result even if no root fits, so a caller can see it together
  // with a false flag. It need not lie inside the chosen root.
  if (base::Result<std::string> found = look_path("dotnet")) {
    runtime.executable = *found;
  }
  // The order of this list is the order of preference, starting with the folders the user set. The
  // whole list is built before a folder is checked, so the executable is run even when DOTNET_ROOT
  // would fit.
  std::vector<Candidate> candidates = {
      {getenv("DOTNET_ROOT"), "DOTNET_ROOT"},
      {getenv("DOTNET_INSTALL_DIR"), "DOTNET_INSTALL_DIR"},
  };
  if (!runtime.executable.empty()) {
    // The command on PATH is often a link, and only its target lies in the root: a link to
    // /usr/lib/dotnet/dotnet gives /usr/lib/dotnet.
    if (base::Result<std::string> resolved = eval_links(runtime.executable)) {
      candidates.push_back({FolderOf(*resolved), "executable"});
    }
    if (base::Result<std::string> info = run_dotnet(runtime.executable)) {
      if (std::string root = RuntimeRootFromInfo(*info); !root.empty()) {
        candidates.push_back({root, "dotnet_info"});
      }
    }
  }
  for (const char* root : {"/usr/share/dotnet", "/usr/lib/dotnet",
                           "/usr/local/share/dotnet", "/usr/local/lib/dotnet"}) {
    candidates.push_back({root, "system"});
  }
  if (base::Result<std::string> home = user_home(); home && !home->empty()) {
    candidates.push_back({*home + "/.dotnet", "user"});
  }
  candidates.push_back({"/var/snap/dotnet/common/dotnet", "snap"});

  std::set<std::string> tried;
  for (const Candidate& candidate : candidates) {
    // Unset variables arrive here as empty strings.
    if (candidate.root.empty()) continue;
    const std::string root =
        base::CleanPath(base::TrimSpace(map_root(candidate.root)));
    // Roots are compared after mapping and cleaning, so a folder reached in several ways is
    // checked once and keeps the label of its first source.
    if (!tried.insert(root).second) continue;
    if (std::optional<std::string> found = CompatibleVersion(root, major)) {
      runtime.root = root;
      runtime.version = *found;
      runtime.source = candidate.source;
      return {runtime, true};
    }
  }
  return {runtime, false};
}

Detector NewDetector(std::string goos) {
  Detector detector;
  detector.goos = std::move(goos);
  // An unset variable becomes "", which Detect skips like an empty one.
  detector.getenv = [](const std::string& name) {
    const char* value = ::getenv(name.c_str());
    return std::string(value != nullptr ? value : "");
  };
  detector.user_home = UserHome;
  detector.look_path = LookPath;
  detector.eval_links = EvalLinks;
  detector.run_dotnet = RunInfo;
  // The default leaves roots unchanged; a replacement is applied to each candidate before it is
  // cleaned and checked.
  detector.map_root = [](const std::string& root) { return root; };
  return detector;
}

}  // namespace kestrune::platform::dotnet
