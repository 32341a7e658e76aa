// The HTML5 document tree the page scrapers read: a gumbo parse plus the
// few tree routines they share. Every walk keeps its own stack, so a deeply
// nested page cannot exhaust the thread's.
#pragma once

#include <gumbo.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

namespace velquist::servers {

class HtmlDocument {
 public:
  // Parses a whole document as an HTML5 parser does (names in lower case,
  // character references decoded, implied elements inserted). The document
  // keeps its own copy of the text, which the tree points into.
  static base::Result<HtmlDocument> Parse(std::string_view html);

  const GumboNode* Root() const { return output_->document; }

 private:
  struct Deleter {
    void operator()(GumboOutput* output) const;
  };
  HtmlDocument(std::unique_ptr<const std::string> source, GumboOutput* output)
      : source_(std::move(source)), output_(output) {}
  // On the heap, so that moving the document leaves the tree's pointers
  // into it valid; declared first, so that it outlives the tree.
  std::unique_ptr<const std::string> source_;
  std::unique_ptr<GumboOutput, Deleter> output_;
};

bool IsElement(const GumboNode* node);

// The element's name as the tree names it ("div", "foreignObject").
std::string TagName(const GumboNode* node);

// Depth first in document order, each node before its children.
void Visit(const GumboNode* root,
           const std::function<void(const GumboNode*)>& visit);

// The value of the first attribute with that name; empty when absent.
std::string_view Attribute(const GumboNode* element, const char* name);

// The first "class" attribute, split at white space, holds `name` exactly.
bool HasClass(const GumboNode* element, std::string_view name);

// The parent when it is an element, else null.
const GumboNode* ParentElement(const GumboNode* node);

// Every text in the subtree (comments excluded) with white space collapsed
// to single blanks.
std::string NodeText(const GumboNode* node);

// The text of the first following sibling that is an element; empty when
// there is none.
std::string DetailValue(const GumboNode* element);

// The node serialised as HTML, as an HTML5 serialiser writes it.
void RenderHtml(const GumboNode* node, std::string& out);

}  // namespace velquist::servers
