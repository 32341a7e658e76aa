// Numbers, sizes, durations and dates in the current language's formats.
import type { TFunction } from "i18next";

const units = ["B", "KB", "MB", "GB"] as const;

// "0 B" for zero or nothing; else the largest of B, KB, MB, GB (powers of
// 1024) not above the value, bytes without a decimal, the others with one.
export function formatBytes(bytes: number | null | undefined, language = "en"): string {
  if (!bytes || !Number.isFinite(bytes) || bytes <= 0) return "0 B";
  let unit = 0;
  let value = bytes;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  const digits = unit === 0 ? 0 : 1;
  const text = new Intl.NumberFormat(language, {
    minimumFractionDigits: digits,
    maximumFractionDigits: digits,
  }).format(value);
  return `${text} ${units[unit]}`;
}

export function formatNumber(value: number, language = "en"): string {
  return new Intl.NumberFormat(language).format(value);
}

// Whole hours and the remaining whole minutes from one hour on, else
// minutes.
export function formatDuration(seconds: number, t: TFunction): string {
  const total = Math.max(0, Math.floor(seconds || 0));
  const hours = Math.floor(total / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  if (hours >= 1) return t("duration_hours_minutes", { hours, minutes });
  return t("duration_minutes", { minutes });
}

function validDate(value: string | number | Date | null | undefined): Date | null {
  if (value === null || value === undefined || value === "") return null;
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

// Day, short month, two-digit hour and minute; "never" without a date.
export function formatDateTime(
  value: string | number | Date | null | undefined,
  t: TFunction,
  language = "en",
): string {
  const date = validDate(value);
  if (!date) return t("never");
  return new Intl.DateTimeFormat(language, {
    day: "numeric",
    month: "short",
    hour: "2-digit",
    minute: "2-digit",
  }).format(date);
}

// Day, long month and year.
export function formatDate(value: string | number | Date | null | undefined, language = "en"): string {
  const date = validDate(value);
  if (!date) return "";
  return new Intl.DateTimeFormat(language, { day: "numeric", month: "long", year: "numeric" }).format(
    date,
  );
}

// A count in the language's short form ("1.2K").
export function formatCompactNumber(value: number, language = "en"): string {
  return new Intl.NumberFormat(language, { notation: "compact", maximumFractionDigits: 1 }).format(value);
}

const relativeUnits: [Intl.RelativeTimeFormatUnit, number][] = [
  ["year", 365 * 24 * 3600],
  ["month", 30 * 24 * 3600],
  ["week", 7 * 24 * 3600],
  ["day", 24 * 3600],
  ["hour", 3600],
  ["minute", 60],
];

// How long ago (or ahead) `value` lies from `now`, in the largest whole
// unit ("3 days ago", "yesterday"); "" without a date.
export function formatRelativeTime(
  value: string | number | Date | null | undefined,
  language = "en",
  now: Date = new Date(),
): string {
  const date = validDate(value);
  if (!date) return "";
  const seconds = Math.round((date.getTime() - now.getTime()) / 1000);
  const format = new Intl.RelativeTimeFormat(language, { numeric: "auto" });
  for (const [unit, size] of relativeUnits) {
    if (Math.abs(seconds) >= size) return format.format(Math.trunc(seconds / size), unit);
  }
  return format.format(0, "minute");
}
