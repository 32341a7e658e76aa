#include "internal/platform/filesystem/disk_space.hpp"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "base/fserror.hpp"
#include "testing/temp_dir.hpp"

namespace kestrune::platform::filesystem {
namespace {

TEST(DiskSpaceTest, ReportsTheVolumeOfTheNearestExistingFolder) {
  testsupport::TextTempDir dir;
  auto free = DiskSpace().Available(dir.path());
  ASSERT_TRUE(free) << free.error().Text();
  EXPECT_GT(*free, 0);
  auto nested = ImportDiskSpace().Available(dir / "not/yet/there");
  ASSERT_TRUE(nested) << nested.error().Text();
  // Another process may write meanwhile: same volume, same order of size.
  EXPECT_NEAR(static_cast<double>(*nested), static_cast<double>(*free),
              static_cast<double>(*free) * 0.05 + 1e8);
  EXPECT_FALSE(DiskSpace().Available(dir / "missing"));
  EXPECT_FALSE(DiskSpace().Available(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace kestrune::platform::filesystem
