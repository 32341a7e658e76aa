// The launcher's log as a terminal: the lines so far, then each new one.
// It takes no input and opens nothing: hyperlinks and clipboard requests
// in log lines are inert. Loaded on its own, the first time the operations
// screen opens.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import { Copy, Download, FolderOpen, Trash2 } from "lucide-react";
import { useEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, backendCallSilent, errorText } from "../../api/backend";
import { on } from "../../runtime";
import { toastError, useToastStore } from "../../stores/toast";
import { useBusyAction } from "../../ui/busyAction";
import { Button } from "../../ui/Button";
import { openLogSession, type LogSession } from "./session";
import { guardTerminal, isCopyKey, terminalOptions } from "./terminal";

const copiedForMs = 2000;

// The terminal in `host` for as long as the console is shown, fitted to
// it, with the session that feeds it.
function useLogTerminal(host: RefObject<HTMLDivElement | null>, onCopyFailed: () => void) {
  const session = useRef<LogSession | null>(null);
  const copyFailed = useRef(onCopyFailed);
  copyFailed.current = onCopyFailed;

  useEffect(() => {
    const element = host.current;
    if (!element) return;
    const terminal = new Terminal(terminalOptions);
    guardTerminal(terminal);
    const fit = new FitAddon();
    terminal.loadAddon(fit);
    terminal.attachCustomKeyEventHandler((event) => {
      if (!isCopyKey(event) || !terminal.hasSelection()) return true;
      void navigator.clipboard.writeText(terminal.getSelection()).catch(() => copyFailed.current());
      return false;
    });
    terminal.open(element);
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
    session.current = openLogSession(
      {
        writeln: (line) => terminal.writeln(line),
        clear: () => {
          terminal.clear();
          terminal.reset();
        },
      },
      {
        subscribe: (listener) => on("logs:append", listener),
        list: () => backendCallSilent("LogController", "ListLogs", 0),
      },
    );
    return () => {
      observer.disconnect();
      session.current?.dispose();
      session.current = null;
      terminal.dispose();
    };
  }, [host]);
  return session;
}

export default function LogConsole() {
  const { t } = useTranslation();
  const host = useRef<HTMLDivElement>(null);
  const session = useLogTerminal(host, () => toastError(t("logs_copy_failed")));
  const [copied, setCopied] = useState(false);
  const { busy: exporting, run } = useBusyAction(toastError);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), copiedForMs);
    return () => clearTimeout(timer);
  }, [copied]);

  const copyAll = async () => {
    try {
      await navigator.clipboard.writeText((session.current?.lines() ?? []).join("\n"));
      setCopied(true);
    } catch {
      toastError(t("logs_copy_failed"));
    }
  };

  const openFolder = async () => {
    try {
      await backendCall("LogController", "OpenLogsDirectory");
    } catch (err) {
      toastError(errorText(err));
    }
  };

  const exportLogs = () =>
    run(async () => {
      const path = await backendCall("LogController", "ExportLogs");
      if (path) useToastStore.getState().notify(t("logs_exported", { path }));
    });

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
          <Button size="sm" icon={<Trash2 size={14} aria-hidden />} onClick={() => session.current?.clear()}>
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
      <div className="log-console__terminal" ref={host} data-testid="log-console" />
    </section>
  );
}
