#include "internal/errs/errs.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "base/context.hpp"
#include "velquist/vshttp/api_error.hpp"

namespace kestrune::errs {
namespace {

using namespace std::chrono_literals;
using velquist::vshttp::ApiError;

TEST(AppErrorTest, TextIsCodeColonMessage) {
  base::Error err = New(kDataFolderBusy, "The launcher is shutting down");
  EXPECT_EQ(err.Text(), "DATA_FOLDER_BUSY: The launcher is shutting down");
  EXPECT_EQ(CodeOf(err), "DATA_FOLDER_BUSY");
  EXPECT_EQ(New(kValidationError, "").Text(), "VALIDATION_ERROR: ");
}

TEST(AppErrorTest, FoundThroughWrapsAndPassesIntoCause) {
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
  auto [ctx, cancel] =
      base::Context::WithTimeout(base::Context::Background(), -1s);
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

TEST(AppErrorTest, OutermostAppErrorWins) {
  base::Error inner = New(kInstanceNotFound, "Instance not found");
  base::Error outer = New(kValidationError, "Select an instance", inner);
  EXPECT_EQ(CodeOf(base::Wrap(outer, "edit")), "VALIDATION_ERROR");
  EXPECT_TRUE(base::Is(outer, inner));
}

// Key, rendered value and whether the value kept its type.
struct WantAttr {
  std::string key;
  std::string text;
  size_t type_index;
};
constexpr size_t kText = 0, kInt = 1, kBool = 4, kError = 6;

void ExpectAttrs(const std::vector<base::log::Attr>& got,
                 const std::vector<WantAttr>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, want[i].key) << i;
    EXPECT_EQ(base::log::ValueText(got[i].value), want[i].text) << i;
    EXPECT_EQ(got[i].value.index(), want[i].type_index) << want[i].key;
  }
}

TEST(FailureAttrsTest, WithoutApiErrorOnlyTheError) {
  base::Error err = base::Wrap(base::Error("disk full"), "write");
  ExpectAttrs(FailureAttrs(err), {{"error", "write: disk full", kError}});
}

TEST(FailureAttrsTest, OrderAndConditions) {
  ApiError empty;
  ApiError rate;
  rate.kind = "rate_limit";
  rate.status_code = 429;
  rate.retryable = true;
  rate.retry_after = 1500ms;
  ApiError full = rate;
  full.endpoint = "https://mods.example/api/mods";
  full.retry_after = -1s;

  base::Error e1 = empty;
  ExpectAttrs(FailureAttrs(e1),
              {{"error", e1.Text(), kError}, {"retryable", "false", kBool}});
  base::Error e2 = rate;
  ExpectAttrs(FailureAttrs(e2), {{"error", e2.Text(), kError},
                                 {"kind", "rate_limit", kText},
                                 {"status", "429", kInt},
                                 {"retryable", "true", kBool},
                                 {"retry_after", "1.5s", kText}});
  base::Error e3 = full;
  ExpectAttrs(FailureAttrs(e3),
              {{"error", e3.Text(), kError},
               {"kind", "rate_limit", kText},
               {"endpoint", "https://mods.example/api/mods", kText},
               {"status", "429", kInt},
               {"retryable", "true", kBool}});
}

TEST(FailureAttrsTest, FindsApiErrorDeepInTheChain) {
  ApiError api;
  api.kind = "timeout";
  api.retryable = true;
  base::Error err = base::Wrap(
      New(kModCatalogUnavailable, "The mod catalog is temporarily unavailable",
          base::Join({base::Error("first"), base::Wrap(api, "search")})),
      "browse");
  ExpectAttrs(FailureAttrs(err), {{"error", err.Text(), kError},
                                  {"kind", "timeout", kText},
                                  {"retryable", "true", kBool}});
}

class CapturingHandler : public base::log::Handler {
 public:
  void Handle(const base::log::Record& record) override {
    std::scoped_lock lock(mu_);
    records_.push_back(record);
  }
  std::vector<base::log::Record> Records() {
    std::scoped_lock lock(mu_);
    return records_;
  }

 private:
  std::mutex mu_;
  std::vector<base::log::Record> records_;
};

TEST(LogFailureTest, WritesOneWarningWithTheFailureAttributes) {
  auto handler = std::make_shared<CapturingHandler>();
  base::log::SetHandler(handler);
  ApiError api;
  api.kind = "server_error";
  api.status_code = 503;
  api.retryable = true;
  LogFailure("news: load feed failed", api);
  base::log::SetHandler(nullptr);

  auto records = handler->Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, base::log::kWarn);
  EXPECT_EQ(records[0].message, "news: load feed failed");
  ExpectAttrs(records[0].attrs, {{"error", base::Error(api).Text(), kError},
                                 {"kind", "server_error", kText},
                                 {"status", "503", kInt},
                                 {"retryable", "true", kBool}});
}

}  // namespace
}  // namespace kestrune::errs
