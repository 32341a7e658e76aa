import { Minus, Plus } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";

// The value kept within min…max and moved in steps.
export function stepValue(value: number, delta: number, min: number, max: number): number {
  const next = (Number.isFinite(value) ? value : min) + delta;
  return Math.min(max, Math.max(min, next));
}

// A stepper's typed value: whole numbers are clamped into min…max,
// anything else is ignored (null).
export function typedStep(text: string, min: number, max: number): number | null {
  if (!/^\s*-?\d+\s*$/.test(text)) return null;
  return Math.min(max, Math.max(min, Number.parseInt(text, 10)));
}

export function NumberStepper({
  value,
  min,
  max,
  step = 1,
  label,
  onChange,
}: {
  value: number;
  min: number;
  max: number;
  step?: number;
  label: string;
  onChange: (value: number) => void;
}) {
  const { t } = useTranslation();
  // The text being typed; whole numbers are taken (clamped) as they are
  // typed and a clamped one shows the value taken, anything else waits and
  // is dropped when the field is left.
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <div className="stepper" role="group" aria-label={label}>
      <button
        type="button"
        className="icon-button"
        aria-label={t("decrease")}
        disabled={value <= min}
        onClick={() => onChange(stepValue(value, -step, min, max))}
      >
        <Minus size={14} aria-hidden />
      </button>
      <input
        className="input stepper__value"
        inputMode="numeric"
        aria-label={label}
        value={draft ?? String(value)}
        onChange={(e) => {
          const typed = typedStep(e.target.value, min, max);
          const clamped = typed !== null && String(typed) !== e.target.value.trim();
          setDraft(clamped ? String(typed) : e.target.value);
          if (typed !== null && typed !== value) onChange(typed);
        }}
        onBlur={() => setDraft(null)}
      />
      <button
        type="button"
        className="icon-button"
        aria-label={t("increase")}
        disabled={value >= max}
        onClick={() => onChange(stepValue(value, step, min, max))}
      >
        <Plus size={14} aria-hidden />
      </button>
    </div>
  );
}
