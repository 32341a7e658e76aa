import * as Progress from "@radix-ui/react-progress";

export function clampProgress(value: number, max: number): number {
  if (!Number.isFinite(value) || value < 0) return 0;
  return Math.min(value, max);
}

export function ProgressBar({
  value,
  max = 1,
  indeterminate = false,
  label,
}: {
  value: number;
  max?: number;
  indeterminate?: boolean;
  label?: string;
}) {
  const clamped = clampProgress(value, max);
  return (
    <Progress.Root
      className={`progress${indeterminate ? " progress--indeterminate" : ""}`}
      value={indeterminate ? null : clamped}
      max={max}
      aria-label={label}
    >
      <Progress.Indicator
        className="progress__indicator"
        style={indeterminate ? undefined : { transform: `translateX(-${100 - (clamped / max) * 100}%)` }}
      />
    </Progress.Root>
  );
}
