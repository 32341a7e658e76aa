#include "velquist/html/html.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velquist::html {
namespace {

std::vector<std::string> ElementNames(const Node* root, bool skip_lists) {
  std::vector<std::string> names;
  Walk(root, [&](const Node* node) {
    if (!IsElement(node)) return true;
    names.push_back(TagName(node));
    return !(skip_lists && TagName(node) == "ul");
  });
  return names;
}

TEST(HtmlTest, WalkPassesOverTheChildrenItIsToldToSkip) {
  auto doc = Document::ParseFragment("<p>a</p><ul><li>b</li></ul><i>c</i>");
  ASSERT_TRUE(doc);
  EXPECT_EQ(ElementNames(doc->Root(), false),
            (std::vector<std::string>{"html", "p", "ul", "li", "i"}));
  EXPECT_EQ(ElementNames(doc->Root(), true),
            (std::vector<std::string>{"html", "p", "ul", "i"}));
}

TEST(HtmlTest, ReadsTextsAttributesAndClasses) {
  auto doc = Document::Parse(
      "<div class=' card  wide'><span>Name</span> <b title=t>x &amp; "
      "y</b></div>");
  ASSERT_TRUE(doc);
  const Node* div = nullptr;
  const Node* span = nullptr;
  Visit(doc->Root(), [&](const Node* node) {
    if (IsElement(node) && TagName(node) == "div") div = node;
    if (IsElement(node) && TagName(node) == "span") span = node;
  });
  ASSERT_NE(div, nullptr);
  ASSERT_NE(span, nullptr);
  EXPECT_TRUE(HasClass(div, "wide"));
  EXPECT_FALSE(HasClass(div, "car"));
  EXPECT_EQ(NodeText(div), "Name x & y");
  EXPECT_EQ(NextElementText(span), "x & y");
  EXPECT_EQ(ParentElement(span), div);
  EXPECT_EQ(Attribute(span, "title"), "");
  EXPECT_TRUE(Text(div).empty());
}

TEST(HtmlTest, ADeeplyNestedDocumentIsWalkedWhole) {
  std::string nested;
  // The parser itself is quadratic in the nesting: kept short of that.
  for (int i = 0; i < 5000; ++i) nested += "<div>";
  nested += "deep";
  auto doc = Document::Parse(nested);
  ASSERT_TRUE(doc);
  std::string text;
  Visit(doc->Root(), [&](const Node* node) { text += Text(node); });
  EXPECT_EQ(text, "deep");
}

}  // namespace
}  // namespace velquist::html
