// @vitest-environment jsdom
import { Terminal } from "@xterm/xterm";
import { describe, expect, it, vi } from "vitest";

import { guardTerminal, isCopyKey, terminalOptions } from "./terminal";

vi.hoisted(() => {
  // jsdom draws nothing; the terminal's parser and buffer work without it.
  HTMLCanvasElement.prototype.getContext = (() => null) as never;
});

const write = (terminal: Terminal, data: string) => new Promise<void>((done) => terminal.write(data, done));

describe("guardTerminal", () => {
  it("ends hyperlink and clipboard sequences before anything else sees them, keeping the text", async () => {
    const terminal = new Terminal(terminalOptions);
    // Handlers registered earlier (as the terminal's own) run after later ones.
    const earlier = { link: vi.fn(() => false), clipboard: vi.fn(() => false) };
    terminal.parser.registerOscHandler(8, earlier.link);
    terminal.parser.registerOscHandler(52, earlier.clipboard);
    guardTerminal(terminal);
    await write(terminal, "see \x1b]8;;javascript:alert(1)\x07here\x1b]8;;\x07 and \x1b]52;c;aGVsbG8=\x07done\r\n");
    expect(earlier.link).not.toHaveBeenCalled();
    expect(earlier.clipboard).not.toHaveBeenCalled();
    expect(terminal.buffer.active.getLine(0)?.translateToString(true)).toBe("see here and done");
    terminal.dispose();
  });
});

describe("terminal options", () => {
  it("takes no input and keeps 4000 lines", () => {
    expect(terminalOptions).toMatchObject({ disableStdin: true, cursorBlink: false, scrollback: 4000, convertEol: true });
  });
});

describe("isCopyKey", () => {
  it.each([
    [{ type: "keydown", key: "c", ctrlKey: true, metaKey: false }, true],
    [{ type: "keydown", key: "C", ctrlKey: true, metaKey: false }, true],
    [{ type: "keydown", key: "c", ctrlKey: false, metaKey: true }, true],
    [{ type: "keyup", key: "c", ctrlKey: true, metaKey: false }, false],
    [{ type: "keydown", key: "c", ctrlKey: false, metaKey: false }, false],
    [{ type: "keydown", key: "v", ctrlKey: true, metaKey: false }, false],
  ])("%j gives %s", (event, expected) => {
    expect(isCopyKey(event)).toBe(expected);
  });
});
