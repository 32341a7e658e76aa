#include "velquist/html/html.hpp"

#include <gumbo.h>

#include <string_view>
#include <vector>

#include "base/text.hpp"

namespace velquist::html {
namespace {

const GumboVector* ChildrenOf(const GumboNode* node) {
  switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
      return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
      return &node->v.element.children;
    default:
      return nullptr;
  }
}

const GumboNode* Child(const GumboVector& children, unsigned i) {
  return static_cast<const GumboNode*>(children.data[i]);
}

void Escape(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
}

bool IsVoid(std::string_view name) {
  for (std::string_view v :
       {"area", "base", "br", "col", "embed", "hr", "img", "input", "keygen",
        "link", "meta", "param", "source", "track", "wbr"}) {
    if (name == v) return true;
  }
  return false;
}

// Elements whose text children are written as they stand.
bool HasLiteralText(const GumboNode* element, std::string_view name) {
  if (element->v.element.tag_namespace != GUMBO_NAMESPACE_HTML) return false;
  for (std::string_view v : {"iframe", "noembed", "noframes", "noscript",
                             "plaintext", "script", "style", "xmp"}) {
    if (name == v) return true;
  }
  return false;
}

std::string_view AttributeNamespace(const GumboAttribute* a) {
  switch (a->attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
      return "xlink";
    case GUMBO_ATTR_NAMESPACE_XML:
      return "xml";
    case GUMBO_ATTR_NAMESPACE_XMLNS:
      return "xmlns";
    default:
      return "";
  }
}

void OpenTag(const GumboNode* element, std::string_view name,
             std::string& out) {
  out += '<';
  out += name;
  const GumboVector& attributes = element->v.element.attributes;
  for (unsigned i = 0; i < attributes.length; ++i) {
    const auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
    out += ' ';
    if (std::string_view ns = AttributeNamespace(a); !ns.empty()) {
      out += ns;
      out += ':';
    }
    out += a->name;
    out += "=\"";
    Escape(a->value, out);
    out += '"';
  }
}

}  // namespace

void Document::Deleter::operator()(GumboOutput* output) const {
  gumbo_destroy_output(&kGumboDefaultOptions, output);
}

base::Result<Document> Document::Parse(std::string_view html) {
  return ParseAs(html, false);
}

base::Result<Document> Document::ParseFragment(std::string_view html) {
  return ParseAs(html, true);
}

base::Result<Document> Document::ParseAs(std::string_view html,
                                         bool fragment) {
  GumboOptions options = kGumboDefaultOptions;
  // The readers need no parse errors, and recording them copies the stack
  // of open elements each time: unbounded memory for a badly nested page.
  options.max_errors = 0;
  if (fragment) {
    options.fragment_context = GUMBO_TAG_BODY;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  }
  auto source = std::make_unique<const std::string>(html);
  GumboOutput* output =
      gumbo_parse_with_options(&options, source->data(), source->size());
  if (output == nullptr || output->document == nullptr) {
    if (output != nullptr) Deleter()(output);
    return base::Fail("the parser produced no document");
  }
  return Document(std::move(source), output);
}

const Node* Document::Root() const { return output_->document; }

bool IsElement(const Node* node) {
  return node != nullptr && (node->type == GUMBO_NODE_ELEMENT ||
                             node->type == GUMBO_NODE_TEMPLATE);
}

bool IsText(const Node* node) {
  return node != nullptr &&
         (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA ||
          node->type == GUMBO_NODE_WHITESPACE);
}

std::string_view Text(const Node* node) {
  return IsText(node) ? std::string_view(node->v.text.text)
                      : std::string_view();
}

std::string TagName(const GumboNode* node) {
  const GumboElement& e = node->v.element;
  GumboStringPiece original = e.original_tag;
  if (original.data != nullptr && original.length > 0) {
    gumbo_tag_from_original_text(&original);
  }
  if (e.tag_namespace == GUMBO_NAMESPACE_SVG && original.length > 0) {
    if (const char* svg = gumbo_normalize_svg_tagname(&original)) return svg;
  }
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  return base::ToLowerAscii(std::string_view(original.data, original.length));
}

void Walk(const Node* root, const std::function<bool(const Node*)>& enter) {
  std::vector<const Node*> stack{root};
  while (!stack.empty()) {
    const Node* node = stack.back();
    stack.pop_back();
    if (!enter(node)) continue;
    if (const GumboVector* children = ChildrenOf(node)) {
      for (unsigned i = children->length; i > 0; --i) {
        stack.push_back(Child(*children, i - 1));
      }
    }
  }
}

void Visit(const Node* root, const std::function<void(const Node*)>& visit) {
  Walk(root, [&](const Node* node) {
    visit(node);
    return true;
  });
}

std::string_view Attribute(const GumboNode* element, const char* name) {
  if (!IsElement(element)) return {};
  const GumboAttribute* a =
      gumbo_get_attribute(&element->v.element.attributes, name);
  return a != nullptr ? std::string_view(a->value) : std::string_view();
}

bool HasClass(const GumboNode* element, std::string_view name) {
  std::string classes = base::CollapseSpace(Attribute(element, "class"));
  std::string_view rest = classes;
  while (!rest.empty()) {
    size_t blank = rest.find(' ');
    if (rest.substr(0, blank) == name) return true;
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return false;
}

const GumboNode* ParentElement(const GumboNode* node) {
  return IsElement(node->parent) ? node->parent : nullptr;
}

std::string NodeText(const GumboNode* node) {
  std::string text;
  Visit(node, [&](const GumboNode* n) {
    if (IsText(n)) {
      text += n->v.text.text;
      text += ' ';
    }
  });
  return base::CollapseSpace(text);
}

std::string NextElementText(const GumboNode* element) {
  const GumboNode* parent = element->parent;
  const GumboVector* siblings =
      parent != nullptr ? ChildrenOf(parent) : nullptr;
  if (siblings == nullptr) return {};
  for (unsigned i = element->index_within_parent + 1; i < siblings->length;
       ++i) {
    if (IsElement(Child(*siblings, i))) return NodeText(Child(*siblings, i));
  }
  return {};
}

void RenderHtml(const GumboNode* node, std::string& out) {
  // A frame is an element whose children are being written.
  struct Frame {
    const GumboNode* element;
    std::string name;
    bool literal;
    unsigned next = 0;
  };
  std::vector<Frame> stack;
  auto write = [&](const GumboNode* n, bool literal_text) {
    if (IsText(n)) {
      if (literal_text) {
        out += n->v.text.text;
      } else {
        Escape(n->v.text.text, out);
      }
      return;
    }
    if (n->type == GUMBO_NODE_COMMENT) {
      out += "<!--";
      out += n->v.text.text;
      out += "-->";
      return;
    }
    if (!IsElement(n)) return;
    std::string name = TagName(n);
    OpenTag(n, name, out);
    if (IsVoid(name)) {
      out += "/>";
      return;
    }
    out += '>';
    const GumboVector& children = n->v.element.children;
    if (children.length > 0 && IsText(Child(children, 0)) &&
        std::string_view(Child(children, 0)->v.text.text).starts_with('\n') &&
        (name == "pre" || name == "listing" || name == "textarea")) {
      out += '\n';
    }
    bool literal = HasLiteralText(n, name);
    stack.push_back(Frame{n, std::move(name), literal});
  };
  write(node, false);
  while (!stack.empty()) {
    Frame& top = stack.back();
    const GumboVector& children = top.element->v.element.children;
    if (top.next < children.length) {
      // `write` may grow the stack; read what it needs first.
      const GumboNode* child = Child(children, top.next++);
      write(child, top.literal);
      continue;
    }
    out += "</";
    out += top.name;
    out += '>';
    stack.pop_back();
  }
}

}  // namespace velquist::html
