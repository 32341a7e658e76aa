// The console's lines: what each "logs:append" payload writes, with the
// terminal sequences that could open something or reach the clipboard
// taken out.

// Operating-system commands end with BEL or ESC "\".
const oscEnd = String.raw`(?:\x07|\x1b\\)`;
// A hyperlink (OSC 8) keeps its text and loses its target.
const hyperlink = new RegExp(String.raw`\x1b\]8;[^\x07\x1b]*;[^\x07\x1b]*${oscEnd}`, "g");
// A clipboard request (OSC 52) goes whole.
const clipboard = new RegExp(String.raw`\x1b\]52;[^\x07\x1b]*${oscEnd}`, "g");

export function inertLine(text: string): string {
  return text.replace(hyperlink, "").replace(clipboard, "");
}

// A payload that is not a text is an empty line.
export function lineOf(payload: unknown): string {
  return typeof payload === "string" ? inertLine(payload) : "";
}
