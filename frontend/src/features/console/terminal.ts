// The console's terminal: read-only, the launcher's palette, and nothing a
// log line carries can act outside the view.
import type { ITerminalOptions, Terminal } from "@xterm/xterm";

export const scrollbackLines = 4000;

export const terminalOptions: ITerminalOptions = {
  disableStdin: true,
  cursorBlink: false,
  fontSize: 12,
  lineHeight: 1.25,
  fontFamily: '"SFMono-Regular", Consolas, "Liberation Mono", monospace',
  scrollback: scrollbackLines,
  convertEol: true,
  // A link that slips through still opens nothing.
  linkHandler: { activate: () => {}, allowNonHttpProtocols: false },
  theme: {
    background: "#0d0d10",
    foreground: "#eeeae4",
    cursor: "#e5a84b",
    selectionBackground: "#3b373c",
    black: "#0d0d10",
    red: "#e07168",
    green: "#7fb069",
    yellow: "#e5a84b",
    blue: "#7aa7c7",
    magenta: "#b28cbf",
    cyan: "#8fc7b9",
    white: "#eeeae4",
    brightBlack: "#999590",
    brightRed: "#e07168",
    brightGreen: "#7fb069",
    brightYellow: "#f1bd61",
    brightBlue: "#7aa7c7",
    brightMagenta: "#b28cbf",
    brightCyan: "#8fc7b9",
    brightWhite: "#ffffff",
  },
};

// Log lines come from game output and mods, so they are not trusted:
// hyperlinks (OSC 8) keep only their text, and clipboard requests (OSC 52)
// are dropped. A handler that answers true ends the sequence there.
export const swallowedOscCodes = [8, 52] as const;

export function guardTerminal(terminal: Pick<Terminal, "parser">): void {
  for (const code of swallowedOscCodes) terminal.parser.registerOscHandler(code, () => true);
}

// Control+C (Command+C) with a selection copies it instead of reaching the
// terminal; answers whether the key was taken.
export function isCopyKey(event: Pick<KeyboardEvent, "type" | "key" | "ctrlKey" | "metaKey">): boolean {
  return event.type === "keydown" && (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "c";
}
