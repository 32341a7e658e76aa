// The frame around every screen, and what the page does for its whole
// life: keeping the shared lists fresh, following the settings, listening
// to the backend's events and moving through history.
import { useQueries, useQuery, useQueryClient, type QueryClient } from "@tanstack/react-query";
import { Settings as SettingsIcon } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { Link, useLocation, useNavigate } from "react-router";

import { backendCall, errorText } from "../api/backend";
import {
  defaultModSearchQuery,
  downloadedModsQuery,
  modTagsQuery,
  queryKeys,
  settingsQuery,
  shellQueries,
} from "../api/queries";
import type { SettingsDTO } from "../api/types";
import { RecoveryDialog } from "../features/instance";
import { NewsNotifier } from "../features/news";
import { UpdateDialog } from "../features/update";
import { applyLanguage } from "../i18n";
import { frontendLogger } from "../log";
import { on, platform } from "../runtime";
import { useAppStore } from "../stores/app";
import { useNotificationStore } from "../stores/notifications";
import { useRecoveryStore, type RecoverySuggestion } from "../stores/recovery";
import { useSupportStore } from "../stores/support";
import { FatalBanner } from "./FatalBanner";
import { NotificationBell } from "./NotificationBell";
import { stepForEvent, stepForKey, stepForMouseButton, type Step } from "./navigation";
import { applyOperationEvent, operationUpdateEvents } from "./operationEvents";
import { AppRoutes } from "./routes";
import { Sidebar } from "./Sidebar";
import { SupportDialog } from "./SupportDialog";
import { Toast } from "./Toast";

export const uiScaleMin = 0.75;
export const uiScaleMax = 1.5;

// The settings' UIScale kept within 0.75 to 1.5; 1 when absent.
export function clampUiScale(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value) || value <= 0) return 1;
  return Math.min(uiScaleMax, Math.max(uiScaleMin, value));
}

function subscribe(source: string, subscriptions: [string, (payload: unknown) => void][]): () => void {
  const offs: (() => void)[] = [];
  try {
    for (const [event, listener] of subscriptions) offs.push(on(event, listener));
  } catch (err) {
    frontendLogger.warn(errorText(err), { source });
  }
  return () => offs.forEach((off) => off());
}

function usePrefetchMods(client: QueryClient) {
  useEffect(() => {
    void client.prefetchInfiniteQuery(defaultModSearchQuery);
    void client.prefetchQuery(modTagsQuery);
    void client.prefetchQuery(downloadedModsQuery);
  }, [client]);
}

function useBackendEvents(client: QueryClient, go: (step: Step) => void) {
  const { t } = useTranslation();
  const showSupport = useSupportStore((s) => s.show);
  useEffect(() => {
    const offOperations = subscribe(
      "operation-events",
      [...operationUpdateEvents, "operation:removed"].map((event) => [
        event,
        (payload: unknown) => applyOperationEvent(client, event, payload),
      ]),
    );
    const offOthers = subscribe("events", [
      [
        "game:exited",
        (payload) => {
          const message = (payload as { message?: unknown } | null)?.message;
          if (typeof message !== "string" || !message) return;
          useNotificationStore.getState().addNotification({
            id: "game-startup-error",
            type: "error",
            title: t("instance_cannot_launch"),
            message,
            action: { label: t("report_a_problem"), run: showSupport },
          });
        },
      ],
      [
        "game:recovery-suggestion",
        (payload) => useRecoveryStore.getState().show(payload as RecoverySuggestion),
      ],
      [
        "last-known-good:updated",
        () => void client.invalidateQueries({ queryKey: queryKeys.lastKnownGoodAll }),
      ],
      [
        "updates:progress",
        (payload) => useAppStore.getState().setUpdateProgress(payload as never),
      ],
    ]);
    const offMouse = subscribe("mouse-navigation", [
      [
        "navigation:mouse",
        (payload) => {
          const step = stepForEvent(payload);
          if (step) go(step);
        },
      ],
    ]);
    return () => {
      offOperations();
      offOthers();
      offMouse();
    };
  }, [client, go, showSupport, t]);
}

function useHistoryKeys(go: (step: Step) => void) {
  useEffect(() => {
    const press = (event: MouseEvent) => {
      const step = stepForMouseButton(event.button);
      if (step === null) return;
      event.preventDefault();
      if (event.type === "mousedown") go(step);
    };
    const key = (event: KeyboardEvent) => {
      const step = stepForKey(event);
      if (step === null) return;
      event.preventDefault();
      go(step);
    };
    window.addEventListener("mousedown", press);
    window.addEventListener("mouseup", press);
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("mousedown", press);
      window.removeEventListener("mouseup", press);
      window.removeEventListener("keydown", key);
    };
  }, [go]);
}

function useSettingsEffects(settings: SettingsDTO | undefined) {
  const { i18n } = useTranslation();
  const checkedChannel = useRef<string | null>(null);
  useEffect(() => {
    if (settings) applyLanguage(i18n, settings.language);
  }, [i18n, settings?.language, settings]);
  useEffect(() => {
    if (!settings) return;
    document.documentElement.style.setProperty("--ui-scale", String(clampUiScale(settings.uiScale)));
  }, [settings?.uiScale, settings]);
  useEffect(() => {
    if (!settings?.checkForUpdates) return;
    const channel = settings.updateChannel ?? "stable";
    if (checkedChannel.current === channel) return;
    if (checkedChannel.current !== null) useAppStore.getState().dismissUpdate();
    checkedChannel.current = channel;
    void useAppStore.getState().checkForUpdate(channel);
  }, [settings?.checkForUpdates, settings?.updateChannel, settings]);
}

function useLauncherFacts() {
  useEffect(() => {
    backendCall("LauncherUpdateController", "CurrentVersion").then(
      (version) => useAppStore.getState().setLauncherVersion(version),
      (err: unknown) => frontendLogger.warn(errorText(err), { source: "currentVersion" }),
    );
    try {
      useAppStore.getState().setPlatform(platform());
    } catch (err) {
      frontendLogger.warn(errorText(err), { source: "environment" });
      useAppStore.getState().setPlatform("");
    }
  }, []);
}

function useUpdateNotification() {
  const { t } = useTranslation();
  const update = useAppStore((s) => s.launcherUpdate);
  const enabled = useAppStore((s) => s.updateNotificationEnabled);
  const showUpdate = useAppStore((s) => s.showUpdate);
  useEffect(() => {
    const store = useNotificationStore.getState();
    for (const n of store.notifications) {
      if (n.id.startsWith("launcher-update:") && (!enabled || n.id !== `launcher-update:${update?.version}`)) {
        store.removeNotification(n.id);
      }
    }
    if (!update || !enabled) return;
    store.addNotification({
      id: `launcher-update:${update.version}`,
      type: "info",
      title: t("notification_update_available"),
      message: t("notification_update_message", { version: update.version }),
      action: { label: t("view_update"), run: showUpdate },
    });
  }, [update, enabled, showUpdate, t]);
}

// The main area's scroll position per route, restored on return. The main
// area exists only once the boot screen is gone, so the first route's
// position is followed from then on.
function useScrollMemory(main: React.RefObject<HTMLElement | null>, booting: boolean) {
  const location = useLocation();
  const positions = useRef(new Map<string, number>());
  useLayoutEffect(() => {
    const element = main.current;
    if (booting || !element) return;
    element.scrollTop = positions.current.get(location.pathname) ?? 0;
    const path = location.pathname;
    const remember = () => positions.current.set(path, element.scrollTop);
    element.addEventListener("scroll", remember, { passive: true });
    return () => element.removeEventListener("scroll", remember);
  }, [location.pathname, main, booting]);
}

export function AppShell() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const navigate = useNavigate();
  const results = useQueries({ queries: shellQueries.map((q) => ({ ...q })) });
  const fatalError = useAppStore((s) => s.fatalError);
  // These two dialogs load when first asked for.
  const updateDialogOpen = useAppStore((s) => s.updateDialogOpen);
  const recoverySuggested = useRecoveryStore((s) => s.suggestion !== undefined);
  const setFatalError = useAppStore((s) => s.setFatalError);
  const reported = useRef(new Map<number, number>());
  const ready = useRef(false);
  const shown = useRef(false);
  const main = useRef<HTMLElement>(null);
  // One stable function for the subscriptions, always with the current
  // navigate.
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const go = useCallback((step: Step) => void navigateRef.current(step), []);

  const settings = useQuery(settingsQuery).data;
  useSettingsEffects(settings);
  useLauncherFacts();
  useUpdateNotification();
  usePrefetchMods(client);
  useBackendEvents(client, go);
  useHistoryKeys(go);

  const failedIndex = results.findIndex((r) => r.isError);
  const failure = failedIndex >= 0 ? results[failedIndex] : undefined;
  useEffect(() => {
    if (!failure || fatalError) return;
    if (reported.current.get(failedIndex) === failure.errorUpdatedAt) return;
    reported.current.set(failedIndex, failure.errorUpdatedAt);
    const text = errorText(failure.error);
    setFatalError(text);
    frontendLogger.warn(text, { source: "watcher" });
  }, [failure, failedIndex, fatalError, setFatalError]);

  const allLoaded = results.every((r) => r.data !== undefined);
  useEffect(() => {
    if (allLoaded && !ready.current) {
      ready.current = true;
      frontendLogger.info("Frontend shell ready");
      // Sent now rather than with the next batch, so that the line's time
      // in the log is when the shell stood: start-up is measured by it.
      void frontendLogger.flush();
    }
  }, [allLoaded]);

  // Only the first load shows the boot screen. A list read again after a
  // failure counts as pending while it is fetched; going back to the boot
  // screen then would unmount the screens, whose remount fetches again,
  // fails again and shows them again, without end.
  const loading = results.some((r) => r.isPending) && !failure;
  if (!loading) shown.current = true;
  const booting = loading && !shown.current;
  useScrollMemory(main, booting);
  if (booting) {
    return (
      <div className="boot-screen" role="status">
        Loading Kestrune…
      </div>
    );
  }

  return (
    <div className="shell">
      <Sidebar />
      <div className="shell__body">
        <header className="topbar">
          <FatalBanner />
          <div className="topbar__actions">
            <NotificationBell />
            <Link to="/settings" className="icon-button" aria-label={t("settings")}>
              <SettingsIcon size={18} aria-hidden />
            </Link>
          </div>
        </header>
        <main className="shell__main" ref={main}>
          <AppRoutes />
        </main>
      </div>
      <NewsNotifier />
      {updateDialogOpen && <UpdateDialog />}
      <SupportDialog />
      {recoverySuggested && <RecoveryDialog />}
      <Toast />
    </div>
  );
}
