/*
 * Checks how errors are wrapped, joined, searched and propagated. Small payload types stand in for
 * typed failures: one carries a cause for the search to pass into, the other claims equality with
 * a sentinel. The macros are tested through tiny functions, because they return from the function
 * that uses them.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace base {
namespace {

const Error kNotFound = Sentinel("not found");

struct CodeError {
  std::string code;
  Error cause;
  std::string Text() const { return code + "!"; }
  Error Unwrap() const { return cause; }
};

TEST(ErrorTest, WrapKeepsCauseAndFormatsText) {
  Error err = Wrap(Wrap(kNotFound, "load row"), "open database");
  EXPECT_EQ(err.Text(), "open database: load row: not found");
  EXPECT_TRUE(Is(err, kNotFound));
  EXPECT_FALSE(Is(err, Sentinel("not found")))
      << "sentinels compare by identity";
}

TEST(ErrorTest, JoinSkipsEmptyAndSearchesEveryBranch) {
  EXPECT_FALSE(Join({Error(), Error()}));
  Error one = Error("a");
  EXPECT_TRUE(Join({Error(), one}).SameAs(one));
  // The search must go past the first sibling and then into the second one's cause to reach the
  // sentinel.
  Error joined = Join({Error("first"), Wrap(kNotFound, "second")});
  EXPECT_EQ(joined.Text(), "first\nsecond: not found");
  EXPECT_TRUE(Is(joined, kNotFound));
}

TEST(ErrorTest, AsFindsPayloadThroughWrapsAndJoins) {
  Error err = Wrap(Join({Error("x"), CodeError{"C", kNotFound}}), "ctx");
  // The pointer leads into the payload that err's chain owns, so it is valid only while that chain
  // lives.
  const CodeError* found = As<CodeError>(err);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->code, "C");
  EXPECT_EQ(err.Text(), "ctx: x\nC!");
  EXPECT_TRUE(Is(err, kNotFound)) << "search passes into the payload's cause";
  EXPECT_EQ(As<int>(err), nullptr);
}

TEST(ErrorTest, AsReturnsOutermostPayloadFirst) {
  Error inner = CodeError{"INNER", {}};
  // Both levels hold the same payload type, so the result shows that a node is checked before its
  // cause.
  Error outer = CodeError{"OUTER", Wrap(inner, "w")};
  EXPECT_EQ(As<CodeError>(outer)->code, "OUTER");
  EXPECT_EQ(As<CodeError>(Wrap(outer, "x"))->code, "OUTER");
}

Status Chained(bool fail) {
  KST_TRY(fail ? Status(Fail("boom")) : Ok());
  return Ok();
}

Result<int> Doubled(Result<int> in) {
  // Expands to several statements and declares v in this scope, so it cannot be the body of an if
  // without braces.
  KST_ASSIGN(int v, in);
  return v * 2;
}

TEST(ErrorTest, PropagationMacros) {
  EXPECT_TRUE(Chained(false));
  EXPECT_EQ(Chained(true).error().Text(), "boom");
  EXPECT_EQ(*Doubled(4), 8);
  EXPECT_EQ(Doubled(Fail("no")).error().Text(), "no");
  EXPECT_EQ(Errorf(kNotFound, "row {}: {}", 3, kNotFound.Text()).Text(),
            "row 3: not found");
}

}  // namespace

namespace {
const Error kMatched = Sentinel("matched");
struct MatchingError {
  std::string Text() const { return "matching"; }
  Error Unwrap() const { return {}; }
  // Is reaches this through the node's payload, although kMatched is nowhere in the chain.
  bool Is(const Error& target) const { return target.SameAs(kMatched); }
};
}  // namespace

TEST(ErrorTest, IsAsksAPayloadThatDeclaresItsOwnMatches) {
  Error err = Wrap(MatchingError{}, "ctx");
  EXPECT_TRUE(Is(err, kMatched));
  EXPECT_FALSE(Is(err, Sentinel("matched")));
}

}  // namespace base
