import { useTranslation } from "react-i18next";

const statusKeys: Record<string, string> = {
  ready: "status_ready",
  running: "status_running",
  importing: "status_importing",
  installed: "status_installed",
  queued: "status_queued",
  completed: "status_completed",
  cancelled: "status_cancelled",
  failed: "status_failed",
  stable: "stable",
  unstable: "preview",
  unknown: "status_unknown",
  local_profile: "status_local_profile",
  valid: "status_valid",
  expired: "status_expired",
  needs_reauth: "status_needs_reauth",
  downloaded: "downloaded_status",
  selected: "selected_status",
  compatible: "compatible",
  possibly_compatible: "possibly_compatible",
  incompatible: "incompatible",
  unknown_compatibility: "unknown_compatibility",
};

// The translation key of a record state, or null for a state shown as is.
export function statusKey(status: string): string | null {
  return statusKeys[status] ?? null;
}

export function StatusBadge({ status }: { status: string }) {
  const { t } = useTranslation();
  const key = statusKey(status);
  return <span className={`badge badge--${status}`}>{key ? t(key) : status}</span>;
}
