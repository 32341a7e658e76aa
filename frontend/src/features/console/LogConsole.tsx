// The launcher's log as a terminal: the lines so far, then each new one.
// It takes no input and opens nothing: hyperlinks and clipboard requests
// in log lines are inert. Loaded on its own, the first time the operations
// screen opens.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal, type ITheme } from "@xterm/xterm";
import { Copy, Download, FolderOpen, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, backendCallSilent, errorText } from "../../api/backend";
import { on } from "../../runtime";
import { toastError, useToastStore } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { createLogBuffer } from "./logLines";

const theme: ITheme = {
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
};

function createTerminal(): Terminal {
  const terminal = new Terminal({
    disableStdin: true,
    cursorBlink: false,
    fontSize: 12,
    lineHeight: 1.25,
    fontFamily: '"SFMono-Regular", Consolas, "Liberation Mono", monospace',
    scrollback: 4000,
    convertEol: true,
    theme,
    // Links are shown, never followed.
    linkHandler: { activate: () => undefined },
  });
  // What the line filter might miss is still swallowed here.
  terminal.parser.registerOscHandler(8, () => true);
  terminal.parser.registerOscHandler(52, () => true);
  return terminal;
}

export default function LogConsole() {
  const { t } = useTranslation();
  const container = useRef<HTMLDivElement>(null);
  const terminalRef = useRef<Terminal | null>(null);
  const buffer = useRef(createLogBuffer());
  const [copied, setCopied] = useState(false);
  const [exporting, setExporting] = useState(false);

  useEffect(() => {
    const element = container.current;
    if (!element) return;
    const terminal = createTerminal();
    const fit = new FitAddon();
    terminal.loadAddon(fit);
    terminal.open(element);
    terminalRef.current = terminal;
    const refit = () => {
      try {
        fit.fit();
      } catch {
        // A container without a size yet has nothing to fit.
      }
    };
    refit();
    const observer = new ResizeObserver(refit);
    observer.observe(element);

    terminal.attachCustomKeyEventHandler((event) => {
      const copyKey = (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "c";
      if (event.type !== "keydown" || !copyKey || !terminal.hasSelection()) return true;
      void navigator.clipboard.writeText(terminal.getSelection()).catch(() => toastError(t("logs_copy_failed")));
      return false;
    });

    const write = (payload: unknown) => terminal.writeln(buffer.current.add(payload));
    let live = true;
    const off = on("logs:append", write);
    backendCallSilent<unknown[]>("LogController", "ListLogs", 0)
      .then((lines) => {
        if (live && Array.isArray(lines)) lines.forEach(write);
      })
      .catch(() => undefined);

    return () => {
      live = false;
      off();
      observer.disconnect();
      terminal.dispose();
      terminalRef.current = null;
    };
    // The terminal lives as long as the screen; `t` only names a failure.
  }, []);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  const copyAll = async () => {
    try {
      await navigator.clipboard.writeText(buffer.current.text());
      setCopied(true);
    } catch {
      toastError(t("logs_copy_failed"));
    }
  };

  const clear = () => {
    buffer.current.clear();
    terminalRef.current?.clear();
    terminalRef.current?.reset();
  };

  const openFolder = async () => {
    try {
      await backendCall("LogController", "OpenLogsDirectory");
    } catch (err) {
      toastError(errorText(err));
    }
  };

  const exportLogs = async () => {
    setExporting(true);
    try {
      const path = await backendCall<string>("LogController", "ExportLogs");
      if (path) useToastStore.getState().notify(t("logs_exported", { path }));
    } catch (err) {
      toastError(errorText(err));
    } finally {
      setExporting(false);
    }
  };

  return (
    <section className="panel log-console" aria-labelledby="logs-console-title">
      <div className="section-header">
        <h2 className="panel__title" id="logs-console-title">
          {t("logs_console")}
        </h2>
        <div className="account-card__actions">
          <Button size="sm" icon={<Copy size={14} aria-hidden />} onClick={() => void copyAll()}>
            {copied ? t("logs_copied") : t("copy_logs")}
          </Button>
          <Button size="sm" icon={<Trash2 size={14} aria-hidden />} onClick={clear}>
            {t("clear_logs")}
          </Button>
          <Button size="sm" icon={<FolderOpen size={14} aria-hidden />} onClick={() => void openFolder()}>
            {t("open_logs_directory")}
          </Button>
          <Button size="sm" icon={<Download size={14} aria-hidden />} busy={exporting} onClick={() => void exportLogs()}>
            {exporting ? t("exporting_logs") : t("export_logs")}
          </Button>
        </div>
      </div>
      <div className="log-console__terminal" ref={container} data-testid="log-console" />
    </section>
  );
}
