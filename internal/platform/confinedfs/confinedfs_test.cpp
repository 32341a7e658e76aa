/*
 * Exercises confined file access against a real temporary folder tree, comparing both the returned
 * errno values and what is left on disk afterwards. The parameterised cases open a subfolder as
 * the root and run once per resolution method, so both must give the same refusals, allowing only
 * for ELOOP against ENOTDIR. The plain cases cover listing, atomic replacement, byte copies,
 * removal and tree copies. Several of them change process-wide or on-disk state (the umask, folder
 * modes, file positions), so the order of their steps matters.
 */
#include "internal/platform/confinedfs/confinedfs.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "base/fserror.hpp"
#include "internal/platform/confinedfs/testing_hooks.hpp"
#include "testing/temp_dir.hpp"
#include "testing/unprivileged.hpp"

namespace kestrune::platform::confinedfs {
namespace {

namespace fs = std::filesystem;
using testsupport::ModeOf;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Every resolution case runs through openat2 and through the walk that
// stands in for it on kernels without the call.
class ConfinedTest : public ::testing::TestWithParam<bool> {
 protected:
  // A true parameter forces the component walk. TearDown puts the switch back to false, so that
  // the choice does not carry over into tests outside this fixture.
  void SetUp() override { testkit::ForceComponentWalk(GetParam()); }
  void TearDown() override { testkit::ForceComponentWalk(false); }

  // Tests open the subfolder "root" below this one, which leaves the rest as the outside that an
  // escape would reach.
  testsupport::TempDir tmp_;
};

// The secret really exists beside the root, so "../secret" must fail by refusal (EXDEV) and not
// because nothing is there. "a/../a/file" would end inside the root and is refused all the same,
// since ".." is rejected wherever it leads.
TEST_P(ConfinedTest, PathsNeverLeaveTheFolderOrFollowALink) {
  WriteFile(tmp_ / "root/a/file", "inside");
  WriteFile(tmp_ / "secret", "outside");
  fs::create_symlink(tmp_ / "secret", tmp_ / "root/a/link");
  fs::create_directory_symlink(tmp_ / "root/a", tmp_ / "root/dirlink");
  auto root = Dir::Open((tmp_ / "root").string());
  ASSERT_TRUE(root);
  struct Case {
    std::string_view rel;
    int error;  // 0: opens
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a/file", 0},
           {"a/link", ELOOP},
           {"dirlink/file", ELOOP},
           {"../secret", EXDEV},
           {"a/../a/file", EXDEV},
           {"/etc/passwd", EXDEV},
           {"a//file", EXDEV},
           {"a/missing", ENOENT},
       }) {
    auto opened = root->OpenRead(c.rel);
    if (c.error == 0) {
      ASSERT_TRUE(opened) << c.rel << ": " << opened.error().Text();
      continue;
    }
    ASSERT_FALSE(opened) << c.rel;
    int got = ErrnoOf(opened.error());
    // A link in the middle of a path may be reported as ELOOP or, when it is opened as a folder
    // without being followed, as ENOTDIR. Both mean that it was not followed; the other cases must
    // match exactly.
    EXPECT_TRUE(got == c.error || (c.error == ELOOP && got == ENOTDIR))
        << c.rel << ": " << opened.error().Text();
  }
  EXPECT_TRUE(
      base::Is(root->OpenRead("a/missing").error(), base::kErrNotExist));
  // Earlier components of a path given to Open may be links, but here the link is the last one.
  EXPECT_FALSE(Dir::Open((tmp_ / "root/dirlink").string()))
      << "the folder opened by path must not be a link either";
}

TEST_P(ConfinedTest, FoldersAreMadeWithExactModesAndNeverThroughALink) {
  fs::create_directories(tmp_ / "root");
  fs::create_directory_symlink(tmp_.path(), tmp_ / "root/link");
  auto root = Dir::Open((tmp_ / "root").string());
  ASSERT_TRUE(root);
  // With this umask a plain mkdir of 0755 would give 0700 (0755 & ~077), so the mode check below
  // passes only if the umask's effect is undone.
  mode_t old = ::umask(077);
  ASSERT_TRUE(root->MakeDir("new", 0755));
  ::umask(old);
  EXPECT_EQ(ModeOf(tmp_ / "root/new"), 0755u);
  EXPECT_TRUE(root->MakeDir("new", 0700)) << "an existing folder is fine";
  EXPECT_EQ(ModeOf(tmp_ / "root/new"), 0755u) << "and keeps its mode";
  // Here the link is the last component, an existing entry that is no real folder. In the next
  // call it is the parent of the new name, where ENOTDIR is possible too.
  EXPECT_EQ(ErrnoOf(root->MakeDir("link", 0755).error()), ELOOP);
  int through = ErrnoOf(root->MakeDir("link/x", 0755).error());
  EXPECT_TRUE(through == ELOOP || through == ENOTDIR) << through;
  // The link points at the temporary folder itself, so following it would have left "x" there.
  EXPECT_FALSE(fs::exists(tmp_ / "x"));
}

TEST_P(ConfinedTest, ExclusiveCreationHasExactModeAndRefusesExisting) {
  fs::create_directories(tmp_ / "root");
  WriteFile(tmp_ / "root/taken", "keep");
  auto root = Dir::Open((tmp_ / "root").string());
  ASSERT_TRUE(root);
  // The umask is restored before the result is asserted, because a failing ASSERT returns from the
  // test at once and would leave 077 in force.
  mode_t old = ::umask(077);
  auto created = root->CreateExclusive("new", 0644);
  ::umask(old);
  ASSERT_TRUE(created);
  EXPECT_EQ(ModeOf(tmp_ / "root/new"), 0644u);
  EXPECT_EQ(ErrnoOf(root->CreateExclusive("taken", 0600).error()), EEXIST);
  // The refused creation must not have truncated the existing file either.
  EXPECT_EQ(ReadFile(tmp_ / "root/taken"), "keep");
}

INSTANTIATE_TEST_SUITE_P(Resolution, ConfinedTest, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "ComponentWalk" : "Openat2";
                         });

TEST(ConfinedfsTest, ListingIsSortedByBytesAndDoesNotFollowLinks) {
  testsupport::TempDir tmp;
  for (const char* name : {"b", "B", "a", "\xC3\xA9"})
    WriteFile(tmp / name, "");
  fs::create_symlink("/nowhere", tmp / "link");
  auto dir = Dir::Open(tmp.path().string());
  ASSERT_TRUE(dir);
  auto entries = dir->List();
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (const Entry& e : *entries) names.push_back(e.name);
  // Byte order puts "B" (0x42) before "a" (0x61) and the two-byte name starting with 0xC3 last.
  // Comparing the bytes as signed values would move that name to the front.
  EXPECT_EQ(names,
            (std::vector<std::string>{"B", "a", "b", "link", "\xC3\xA9"}));
  EXPECT_TRUE(S_ISLNK((*entries)[3].info.st_mode));
  EXPECT_EQ(dir->List()->size(), 5u) << "a second listing starts afresh";
}

// A listing reads through the folder's own handle: listings of one handle
// from several threads at once each see every entry, past the first
// buffer's worth.
TEST(ConfinedfsTest, ListingsOfOneFolderFromSeveralThreadsSeeItWhole) {
  testsupport::TempDir tmp;
  constexpr size_t kEntries = 3000;
  for (size_t i = 0; i < kEntries; ++i) {
    WriteFile(tmp / ("entry-with-a-longer-name-" + std::to_string(i)), "");
  }
  auto dir = Dir::Open(tmp.path().string());
  ASSERT_TRUE(dir);
  std::vector<size_t> seen(4);
  std::vector<std::thread> readers;
  // Each thread writes only its own element, and the vector is not resized while they run, so the
  // counts need no lock. They are read after the joins.
  for (size_t& count : seen) {
    readers.emplace_back([&dir, &count] {
      for (int round = 0; round < 5; ++round) {
        auto entries = dir->List();
        count = entries ? entries->size() : 0;
        // Stopping at the first wrong count keeps it in place; a later complete round would
        // otherwise overwrite it.
        if (count != kEntries) return;
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(seen, std::vector<size_t>(4, kEntries));
}

// No writer ever opens the FIFO, so a blocking read-only open would hang here instead of failing.
TEST(ConfinedfsTest, AFifoOpensWithoutBlocking) {
  testsupport::TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  auto dir = Dir::Open(tmp.path().string());
  auto fifo = dir->OpenRead("fifo");
  ASSERT_TRUE(fifo);
  EXPECT_TRUE(S_ISFIFO(fifo->info.st_mode));
}

TEST(ConfinedfsTest, AtomicReplacementAppearsOnlyWhenCommitted) {
  testsupport::TempDir tmp;
  WriteFile(tmp / "settings", "old");
  auto dir = Dir::Open(tmp.path().string());
  {
    // Leaving the inner scope without Commit runs the destructor, which must remove the temporary
    // file and leave "settings" alone.
    auto dropped = AtomicReplacement::Begin(*dir, "settings", 0600);
    ASSERT_TRUE(dropped);
    ASSERT_TRUE(dropped->Write("half"));
  }
  EXPECT_EQ(ReadFile(tmp / "settings"), "old");
  EXPECT_EQ(dir->List()->size(), 1u) << "no temporary file stays";
  auto replacement = AtomicReplacement::Begin(*dir, "settings", 0600);
  ASSERT_TRUE(replacement);
  bool temp_named = false;
  // Listed between Begin and Commit, the only time at which the temporary name is visible.
  auto during = dir->List();
  for (const Entry& e : *during) {
    temp_named = temp_named || e.name.starts_with(".kestrune-atomic-");
  }
  EXPECT_TRUE(temp_named);
  ASSERT_TRUE(replacement->Write("new"));
  ASSERT_TRUE(replacement->Commit());
  EXPECT_EQ(ReadFile(tmp / "settings"), "new");
  EXPECT_EQ(ModeOf(tmp / "settings"), 0600u);
  EXPECT_EQ(dir->List()->size(), 1u);
}

TEST(ConfinedfsTest, CopyBytesStepsAndStopsWhenCancelled) {
  testsupport::TempDir tmp;
  std::string data(3 * kCopyStep + 5, 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  WriteFile(tmp / "in", data);
  Fd in(::open((tmp / "in").c_str(), O_RDONLY));
  Fd out(::open((tmp / "out").c_str(), O_WRONLY | O_CREAT, 0600));
  std::vector<int64_t> steps;
  ASSERT_TRUE(CopyBytes(base::Context::Background(), in.Get(), out.Get(), "in",
                        [&](int64_t n) {
                          steps.push_back(n);
                          return base::Ok();
                        }));
  EXPECT_EQ(ReadFile(tmp / "out"), data);
  // The data is 3 * 32768 + 5 = 98309 bytes, which makes three full steps and a last one of 5
  // bytes.
  EXPECT_EQ(steps.size(), 4u);
  EXPECT_EQ(steps.front(), kCopyStep);

  // The first copy left the input at its end. Without the rewind the second would find nothing to
  // copy, and the callback that cancels would not run.
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  ::lseek(in.Get(), 0, SEEK_SET);
  Fd again(::open((tmp / "again").c_str(), O_WRONLY | O_CREAT, 0600));
  // Cancelling inside the first step's callback does not undo that step. The check before the
  // second step ends the copy, so exactly 32768 bytes are in the output.
  auto stopped = CopyBytes(ctx, in.Get(), again.Get(), "in", [&](int64_t) {
    cancel();
    return base::Ok();
  });
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(base::IsCancellation(stopped.error()));
  EXPECT_EQ(fs::file_size(tmp / "again"), static_cast<uintmax_t>(kCopyStep));
}

// Hands the tree to the unprivileged user, for whom modes really refuse.
void GiveAway(const fs::path& root) {
  // lchown changes a link itself and not its target, so the files outside the given tree keep
  // their owner.
  ASSERT_EQ(::lchown(root.c_str(), testsupport::kUnprivilegedUser,
                     testsupport::kUnprivilegedUser),
            0);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(e.path().c_str(), testsupport::kUnprivilegedUser,
                       testsupport::kUnprivilegedUser),
              0);
  }
}

// The folder "ro" with mode 0000 can be neither listed nor entered, and "deep" with 0500 can be
// listed but not emptied, so removal works only if owner rwx is added on the way down. The
// temporary folder gets 0755 so that the unprivileged user can reach "work". Both links lead to
// "target", whose canary shows whether one was followed.
TEST(ConfinedfsTest, RemoveAllTakesLinksAsLinksAndReadOnlyFolders) {
  testsupport::TempDir tmp;
  WriteFile(tmp / "target/keep", "canary");
  WriteFile(tmp / "work/doomed/ro/deep/file", "x");
  fs::create_symlink(tmp / "target", tmp / "work/doomed/link");
  fs::create_symlink(tmp / "target/keep", tmp / "work/doomed/ro/filelink");
  GiveAway(tmp / "work");
  ::chmod(tmp.path().c_str(), 0755);
  ::chmod((tmp / "work/doomed/ro/deep").c_str(), 0500);
  ::chmod((tmp / "work/doomed/ro").c_str(), 0000);
  int result = testsupport::RunUnprivileged([&] {
    // The result tells the failures apart: 1 when opening or the first removal failed, 2 when the
    // repeated removal did.
    auto dir = Dir::Open((tmp / "work").string());
    if (!dir || !dir->RemoveAll("doomed")) return 1;
    return dir->RemoveAll("doomed") ? 0 : 2;  // nothing there is no failure
  });
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "work/doomed")));
  EXPECT_EQ(ReadFile(tmp / "target/keep"), "canary");
}

// The destination's "ro" ends as 0555 yet has to receive a file first, so its final mode can only
// be set after it is filled. Both "ro" folders are made writable again at the end, since entries
// cannot be deleted from a read-only folder by an ordinary owner.
TEST(ConfinedfsTest, CopyTreeKeepsModesAndLetsThePolicyDecide) {
  testsupport::TempDir tmp;
  WriteFile(tmp / "src/ro/file", "data");
  WriteFile(tmp / "src/skip/file", "no");
  WriteFile(tmp / "src/special", "raw");
  ::chmod((tmp / "src/ro/file").c_str(), 0444);
  ::chmod((tmp / "src/ro").c_str(), 0555);
  fs::create_directories(tmp / "dst");
  auto from = Dir::Open((tmp / "src").string());
  auto to = Dir::Open((tmp / "dst").string());
  TreeCopy policy;
  std::vector<std::string> copied;
  policy.decide = [](std::string_view rel, const Entry&) {
    // Only the folder's own path is matched; skipping it keeps its contents from being visited, so
    // "skip/file" needs no rule.
    return rel == "skip" ? Disposition::kSkip : Disposition::kCopy;
  };
  policy.copy_special = [](std::string_view rel, const Entry& entry, const Dir&,
                           const Dir& to) -> base::Result<bool> {
    // Returning false hands the file back to the normal byte copy.
    if (rel != "special") return false;
    KST_ASSIGN(Fd fd, to.CreateExclusive(entry.name, 0600));
    (void)!::write(fd.Get(), "cooked", 6);
    return true;
  };
  policy.on_file = [&](std::string_view rel, const Entry&, int64_t) {
    copied.emplace_back(rel);
    return base::Ok();
  };
  ASSERT_TRUE(CopyTree(base::Context::Background(), *from, *to, policy));
  EXPECT_EQ(ReadFile(tmp / "dst/ro/file"), "data");
  EXPECT_EQ(ModeOf(tmp / "dst/ro/file"), 0444u);
  EXPECT_EQ(ModeOf(tmp / "dst/ro"), 0555u);
  EXPECT_FALSE(fs::exists(tmp / "dst/skip"));
  EXPECT_EQ(ReadFile(tmp / "dst/special"), "cooked");
  // "special" is missing because copy_special returned true for it, and on_file reports only files
  // copied by bytes.
  EXPECT_EQ(copied, std::vector<std::string>{"ro/file"});
  ::chmod((tmp / "src/ro").c_str(), 0755);
  ::chmod((tmp / "dst/ro").c_str(), 0755);
}

}  // namespace
}  // namespace kestrune::platform::confinedfs
