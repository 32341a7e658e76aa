import { Minus, Plus } from "lucide-react";
import { useTranslation } from "react-i18next";

// The value kept within min…max and moved in steps.
export function stepValue(value: number, delta: number, min: number, max: number): number {
  const next = (Number.isFinite(value) ? value : min) + delta;
  return Math.min(max, Math.max(min, next));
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
      <output className="stepper__value" aria-live="polite">
        {value}
      </output>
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
