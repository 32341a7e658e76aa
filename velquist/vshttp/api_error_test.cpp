/*
 * Checks which log attributes a failure yields, depending on whether an ApiError sits somewhere in
 * its error chain. Each test builds an error, passes it to FailureAttrs and compares the result,
 * order included, with a literal list. Expected error texts mostly come from the error itself, so
 * these tests pin the attributes rather than ApiError's wording.
 */
#include "velquist/vshttp/api_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.hpp"

namespace velquist::vshttp {
namespace {

using namespace std::chrono_literals;

// Key, rendered value and whether the value kept its type.
struct WantAttr {
  std::string key;
  std::string text;
  size_t type_index;
};
// Positions of the alternatives in the attribute value's variant, compared with index();
// reordering that variant means changing these too.
constexpr size_t kText = 0, kInt = 1, kBool = 4, kError = 6;

void ExpectAttrs(const std::vector<base::log::Attr>& got,
                 const std::vector<WantAttr>& want) {
  // A size mismatch leaves this helper at once, so the loop never indexes past the end of `want`.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, want[i].key) << i;
    EXPECT_EQ(base::log::ValueText(got[i].value), want[i].text) << i;
    EXPECT_EQ(got[i].value.index(), want[i].type_index) << want[i].key;
  }
}

TEST(ApiErrorLogTest, WithoutApiErrorOnlyTheError) {
  base::Error err = base::Wrap(base::Error("disk full"), "write");
  ExpectAttrs(base::log::FailureAttrs(err),
              {{"error", "write: disk full", kError}});
}

TEST(ApiErrorLogTest, OrderAndConditions) {
  ApiError empty;
  ApiError rate;
  rate.kind = "rate_limit";
  rate.status_code = 429;
  rate.retryable = true;
  rate.retry_after = 1500ms;
  ApiError full = rate;
  full.endpoint = "https://mods.example/api/mods";
  // A negative wait must yield no retry_after attribute, whereas the 1500ms above is rendered as
  // the text "1.5s".
  full.retry_after = -1s;

  base::Error e1 = empty;
  // With every field left at its default, only retryable is still logged, even though it is false.
  ExpectAttrs(base::log::FailureAttrs(e1),
              {{"error", e1.Text(), kError}, {"retryable", "false", kBool}});
  base::Error e2 = rate;
  ExpectAttrs(base::log::FailureAttrs(e2), {{"error", e2.Text(), kError},
                                            {"kind", "rate_limit", kText},
                                            {"status", "429", kInt},
                                            {"retryable", "true", kBool},
                                            {"retry_after", "1.5s", kText}});
  base::Error e3 = full;
  ExpectAttrs(base::log::FailureAttrs(e3),
              {{"error", e3.Text(), kError},
               {"kind", "rate_limit", kText},
               {"endpoint", "https://mods.example/api/mods", kText},
               {"status", "429", kInt},
               {"retryable", "true", kBool}});
}

TEST(ApiErrorLogTest, FoundDeepInTheChainAndOnlyTheFirst) {
  ApiError api;
  api.kind = "timeout";
  api.retryable = true;
  ApiError later;
  later.kind = "dns";
  // The ApiError is two wraps and a join deep. The join's first branch holds none, so the search
  // goes on to `api` and stops before `later`: kind is "timeout", not "dns".
  base::Error err = base::Wrap(
      base::Join({base::Error("first"), base::Wrap(api, "search"), later}),
      "browse");
  ExpectAttrs(base::log::FailureAttrs(err), {{"error", err.Text(), kError},
                                             {"kind", "timeout", kText},
                                             {"retryable", "true", kBool}});
}

}  // namespace
}  // namespace velquist::vshttp
