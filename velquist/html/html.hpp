// The HTML5 document tree the page readers share (the server list's pages,
// the news feed's descriptions): a gumbo parse plus the few tree routines
// they need. Every walk keeps its own stack, so a deeply nested page cannot
// exhaust the thread's. gumbo's types are only declared here; the files that
// read a node's fields include <gumbo.h> themselves.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"

// gumbo.h names these GumboNode and GumboOutput.
struct GumboInternalNode;
struct GumboInternalOutput;

namespace velquist::html {

using Node = ::GumboInternalNode;

class Document {
 public:
  // Parses a whole document as an HTML5 parser does (names in lower case,
  // character references decoded, implied elements inserted). The document
  // keeps its own copy of the text, which the tree points into.
  static base::Result<Document> Parse(std::string_view html);
  // The same for a fragment read as the content of a <body> element.
  static base::Result<Document> ParseFragment(std::string_view html);

  const Node* Root() const;

 private:
  struct Deleter {
    void operator()(GumboInternalOutput* output) const;
  };
  Document(std::unique_ptr<const std::string> source,
           GumboInternalOutput* output)
      : source_(std::move(source)), output_(output) {}
  static base::Result<Document> ParseAs(std::string_view html, bool fragment);
  // On the heap, so that moving the document leaves the tree's pointers
  // into it valid; declared first, so that it outlives the tree.
  std::unique_ptr<const std::string> source_;
  std::unique_ptr<GumboInternalOutput, Deleter> output_;
};

bool IsElement(const Node* node);
// A text node (CDATA and white space included).
bool IsText(const Node* node);
// A text node's text; empty for any other node.
std::string_view Text(const Node* node);

// The element's name as the tree names it ("div", "foreignObject").
std::string TagName(const Node* node);

// Depth first in document order, each node before its children.
void Visit(const Node* root, const std::function<void(const Node*)>& visit);
// The same, passing over the children of every node for which `enter`
// answers false.
void Walk(const Node* root, const std::function<bool(const Node*)>& enter);

// The value of the first attribute with that name; empty when absent.
std::string_view Attribute(const Node* element, const char* name);

// The first "class" attribute, split at white space, holds `name` exactly.
bool HasClass(const Node* element, std::string_view name);

// The parent when it is an element, else null.
const Node* ParentElement(const Node* node);

// Every text in the subtree (comments excluded) with white space collapsed
// to single blanks.
std::string NodeText(const Node* node);

// The NodeText of the first following sibling that is an element; empty
// when there is none.
std::string NextElementText(const Node* element);

// The node serialised as HTML, as an HTML5 serialiser writes it.
void RenderHtml(const Node* node, std::string& out);

}  // namespace velquist::html
