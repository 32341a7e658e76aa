// "update_version_transition" marks the new version with <new>…</new>; that
// one element becomes a highlight, and everything else stays text.
import { useTranslation } from "react-i18next";

export function splitMarked(text: string, tag: string): { text: string; marked: boolean }[] {
  const open = `<${tag}>`;
  const close = `</${tag}>`;
  const parts: { text: string; marked: boolean }[] = [];
  let rest = text;
  for (;;) {
    const start = rest.indexOf(open);
    const end = start < 0 ? -1 : rest.indexOf(close, start + open.length);
    if (start < 0 || end < 0) break;
    if (start > 0) parts.push({ text: rest.slice(0, start), marked: false });
    parts.push({ text: rest.slice(start + open.length, end), marked: true });
    rest = rest.slice(end + close.length);
  }
  if (rest) parts.push({ text: rest, marked: false });
  return parts;
}

export function VersionTransition({ current, next }: { current: string; next: string }) {
  const { t } = useTranslation();
  const text = t("update_version_transition", { current, new: next });
  return (
    <span>
      {splitMarked(text, "new").map((part, i) =>
        part.marked ? (
          <mark key={i} className="version-new">
            {part.text}
          </mark>
        ) : (
          <span key={i}>{part.text}</span>
        ),
      )}
    </span>
  );
}
