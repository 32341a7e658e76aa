// Mentions of people in release notes ("@someone") are marked on the
// rendered tree's text nodes once the markup has been sanitised; no pattern
// ever runs over HTML, so a mention inside a tag or an attribute stays as
// the renderer left it.

// The at sign at the start of a word, a letter or digit, then letters,
// digits or hyphens.
const mention = /(?<![\p{L}\p{N}_@.])@[\p{L}\p{N}][\p{L}\p{N}-]*/gu;

export function splitMentions(text: string): { text: string; mention: boolean }[] {
  const parts: { text: string; mention: boolean }[] = [];
  let last = 0;
  for (const match of text.matchAll(mention)) {
    const start = match.index;
    if (start > last) parts.push({ text: text.slice(last, start), mention: false });
    parts.push({ text: match[0], mention: true });
    last = start + match[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last), mention: false });
  return parts;
}

interface TextNode {
  type: "text";
  value: string;
}
interface ElementNode {
  type: "element";
  tagName: string;
  properties?: Record<string, unknown>;
  children: TreeNode[];
}
interface OtherNode {
  type: string;
  children?: TreeNode[];
}
type TreeNode = TextNode | ElementNode | OtherNode;

// Code shows text exactly as written; a link's text is already a link.
const untouched = new Set(["code", "pre", "a"]);

function markChildren(parent: TreeNode): void {
  if (!("children" in parent)) return;
  if (!parent.children) return;
  const next: TreeNode[] = [];
  for (const child of parent.children) {
    if (child.type === "text") {
      for (const part of splitMentions((child as TextNode).value)) {
        next.push(
          part.mention
            ? {
                type: "element",
                tagName: "mark",
                properties: { className: ["mention"] },
                children: [{ type: "text", value: part.text }],
              }
            : { type: "text", value: part.text },
        );
      }
      continue;
    }
    if (child.type === "element" && untouched.has((child as ElementNode).tagName)) {
      next.push(child);
      continue;
    }
    markChildren(child);
    next.push(child);
  }
  parent.children = next;
}

// A rehype plugin: runs after the sanitiser in the renderer's chain.
export function rehypeMentions() {
  return (tree: TreeNode) => markChildren(tree);
}
