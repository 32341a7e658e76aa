#include "internal/errs/errs.hpp"

#include <gtest/gtest.h>

#include "base/context.hpp"

namespace kestrune::errs {
namespace {

TEST(AppErrorTest, TextIsCodeColonMessage) {
  base::Error err = New(kDataFolderBusy, "The launcher is shutting down");
  EXPECT_EQ(err.Text(), "DATA_FOLDER_BUSY: The launcher is shutting down");
  EXPECT_EQ(New(kValidationError, "").Text(), "VALIDATION_ERROR: ");
}

TEST(AppErrorTest, FoundThroughWrapsAndPassesIntoCause) {
  base::Error err = base::Wrap(
      New(kFilePermissionDenied, "Could not open", base::kCanceled), "open database");
  EXPECT_EQ(err.Text(), "open database: FILE_PERMISSION_DENIED: Could not open");
  EXPECT_EQ(CodeOf(err), "FILE_PERMISSION_DENIED");
  EXPECT_TRUE(base::IsCancellation(err));
  EXPECT_EQ(CodeOf(base::Error("plain")), "");
}

}  // namespace
}  // namespace kestrune::errs
