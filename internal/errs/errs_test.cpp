/*
 * Checks that an AppError keeps its code, text and cause while it is wrapped, joined and nested in
 * base::Error chains. A table test covers how a full disk is recognised by its text and mapped to
 * its own code. The last test puts a handler into the process-wide logger to see the record that
 * LogFailure writes.
 */
#include "internal/errs/errs.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.hpp"

namespace kestrune::errs {
namespace {

using namespace std::chrono_literals;

TEST(AppErrorTest, TextIsCodeColonMessage) {
  base::Error err = New(kDataFolderBusy, "The launcher is shutting down");
  EXPECT_EQ(err.Text(), "DATA_FOLDER_BUSY: The launcher is shutting down");
  EXPECT_EQ(CodeOf(err), "DATA_FOLDER_BUSY");
  EXPECT_EQ(New(kValidationError, "").Text(), "VALIDATION_ERROR: ");
}

TEST(AppErrorTest, FoundThroughWrapsAndPassesIntoCause) {
  // The cause is not part of the text, yet it stays in the chain: IsCancellation below finds
  // kCanceled through the wrap and the AppError's Unwrap.
  base::Error err =
      base::Wrap(New(kFilePermissionDenied, "Could not open", base::kCanceled),
                 "open database");
  EXPECT_EQ(err.Text(),
            "open database: FILE_PERMISSION_DENIED: Could not open");
  EXPECT_EQ(CodeOf(err), "FILE_PERMISSION_DENIED");
  EXPECT_TRUE(base::IsCancellation(err));
  EXPECT_EQ(CodeOf(base::Error("plain")), "");
  EXPECT_EQ(Find(base::Error("plain")), nullptr);
}

TEST(AppErrorTest, CancellationOfARealContextSurvivesTheChain) {
  // A timeout of -1s has already run out, so ctx.Err() holds the deadline error without any
  // waiting.
  auto [ctx, cancel] =
      base::Context::WithTimeout(base::Context::Background(), -1s);
  // The AppError sits in the second branch of the join, so Find must go on past the plain first
  // error.
  base::Error err =
      base::Join({base::Error("other"),
                  base::Wrap(New(kDownloadFailed, "Could not download the mod",
                                 base::Wrap(ctx.Err(), "read body"), true),
                             "install")});
  EXPECT_TRUE(base::Is(err, base::kDeadlineExceeded));
  const AppError* app = Find(err);
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(app->retryable);
  EXPECT_EQ(app->cause.Text(), "read body: context deadline exceeded");
}

TEST(DiskFullTest, AFullDiskBecomesInsufficientDiskSpaceWithItsText) {
  struct Case {
    base::Error err;
    std::string want;  // the text after mapping
  };
  // The second case loses both "import" and "Failed to import": the new message is the text of the
  // cause that ran out of space. The third already has the code and lacks the ENOSPC text, so it
  // comes back unchanged, as does the permission failure.
  const std::vector<Case> cases = {
      {base::Error("write /d/instances/x/Config/a.json: No space left on "
                   "device"),
       "INSUFFICIENT_DISK_SPACE: write /d/instances/x/Config/a.json: No space "
       "left on device"},
      {base::Wrap(New(kValidationError, "Failed to import",
                      base::Error("zip_close: No space left on device")),
                  "import"),
       "INSUFFICIENT_DISK_SPACE: zip_close: No space left on device"},
      {New(kInsufficientDiskSpace, "Not enough free disk space"),
       "INSUFFICIENT_DISK_SPACE: Not enough free disk space"},
      {base::Error("write /d/x: Permission denied"),
       "write /d/x: Permission denied"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiskFullOr(c.err).Text(), c.want) << c.err.Text();
  }
  EXPECT_FALSE(IsDiskFull(base::Error()));
}

TEST(AppErrorTest, OutermostAppErrorWins) {
  base::Error inner = New(kInstanceNotFound, "Instance not found");
  base::Error outer = New(kValidationError, "Select an instance", inner);
  EXPECT_EQ(CodeOf(base::Wrap(outer, "edit")), "VALIDATION_ERROR");
  // The inner error is hidden from CodeOf but can still be matched, because it is the outer one's
  // cause.
  EXPECT_TRUE(base::Is(outer, inner));
}

class CapturingHandler : public base::log::Handler {
 public:
  void Handle(const base::log::Record& record) override {
    std::scoped_lock lock(mu_);
    records_.push_back(record);
  }
  // Returns a copy made under the lock, so the assertions work on a list that later records cannot
  // change.
  std::vector<base::log::Record> Records() {
    std::scoped_lock lock(mu_);
    return records_;
  }

 private:
  std::mutex mu_;
  std::vector<base::log::Record> records_;
};

// A payload that describes itself in log records, as a web-service failure
// does.
struct Unavailable {
  std::string Text() const { return "service unavailable"; }
  base::Error Unwrap() const { return {}; }
  void AppendLogAttrs(std::vector<base::log::Attr>& attrs) const {
    attrs.emplace_back("status", 503);
  }
};

TEST(LogFailureTest, WritesOneWarningWithTheFailureAttributes) {
  auto handler = std::make_shared<CapturingHandler>();
  base::log::SetHandler(handler);
  base::Error err = base::Wrap(Unavailable{}, "load feed");
  LogFailure("news: load feed failed", err);
  // Reset before the assertions, since a failed ASSERT_EQ leaves the test at once and would skip a
  // later reset.
  base::log::SetHandler(nullptr);

  auto records = handler->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, base::log::kWarn);
  EXPECT_EQ(records[0].message, "news: load feed failed");
  // The error comes first, then what Unavailable appends, although the payload is wrapped.
  ASSERT_EQ(records[0].attrs.size(), 2u);
  EXPECT_EQ(records[0].attrs[0].key, "error");
  EXPECT_EQ(base::log::ValueText(records[0].attrs[0].value),
            "load feed: service unavailable");
  EXPECT_EQ(records[0].attrs[1].key, "status");
  EXPECT_EQ(base::log::ValueText(records[0].attrs[1].value), "503");
}

}  // namespace
}  // namespace kestrune::errs
