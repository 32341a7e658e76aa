#include "internal/platform/singleinstance/singleinstance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <future>

namespace kestrune::platform::singleinstance {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrune-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
};

TEST_F(SingleInstanceTest, SecondLockIsRefusedAndPresentsTheFirst) {
  auto dir = InstanceDirectory("test-id");
  ASSERT_TRUE(dir) << dir.error().Text();
  EXPECT_EQ(*dir, root_ / "kestrune-test-id");
  struct stat st {};
  ASSERT_EQ(::stat(dir->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto first = InstanceLock::TryAcquire(*dir);
  ASSERT_TRUE(first && *first);
  std::promise<void> presented;
  ASSERT_TRUE((*first)->Listen([&] { presented.set_value(); }));

  auto second = InstanceLock::TryAcquire(*dir);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, nullptr);
  auto st_present = PresentRunningInstance(*dir, std::chrono::seconds(10));
  EXPECT_TRUE(st_present) << st_present.error().Text();
  presented.get_future().get();

  first->reset();
  auto after = InstanceLock::TryAcquire(*dir);
  ASSERT_TRUE(after);
  EXPECT_NE(*after, nullptr);
}

TEST_F(SingleInstanceTest, NobodyListeningIsAFailureNotAHang) {
  auto dir = InstanceDirectory("quiet");
  ASSERT_TRUE(dir);
  auto st = PresentRunningInstance(*dir, std::chrono::milliseconds(100));
  EXPECT_FALSE(st);
}

TEST_F(SingleInstanceTest, RefusesAFolderThatIsALink) {
  std::filesystem::create_directory(root_ / "elsewhere");
  std::filesystem::create_directory_symlink(root_ / "elsewhere",
                                            root_ / "kestrune-linked");
  EXPECT_FALSE(InstanceDirectory("linked"));
}

}  // namespace
}  // namespace kestrune::platform::singleinstance
