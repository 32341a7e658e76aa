// The frame of a settings section and of one setting in it.
import type { ReactNode } from "react";

import { Switch } from "../../ui/Switch";

export function Row({
  label,
  description,
  htmlFor,
  children,
}: {
  label: string;
  description?: string;
  htmlFor?: string;
  children?: ReactNode;
}) {
  return (
    <div className="setting-row">
      <div className="setting-row__text">
        {htmlFor ? (
          <label className="setting-row__label" htmlFor={htmlFor}>
            {label}
          </label>
        ) : (
          <span className="setting-row__label">{label}</span>
        )}
        {description && <p className="note">{description}</p>}
      </div>
      {children !== undefined && <div className="setting-row__control">{children}</div>}
    </div>
  );
}

// A setting that is switched on or off, labelled by its row.
export function SwitchRow({
  id,
  label,
  description,
  checked,
  onCheckedChange,
}: {
  id: string;
  label: string;
  description?: string;
  checked: boolean;
  onCheckedChange: (checked: boolean) => void;
}) {
  return (
    <Row label={label} description={description} htmlFor={id}>
      <Switch id={id} label={label} checked={checked} onCheckedChange={onCheckedChange} />
    </Row>
  );
}

export function Section({ id, title, description, children }: { id: string; title: string; description?: string; children: ReactNode }) {
  return (
    <section className="panel settings-section" id={`settings-${id}`} aria-labelledby={`settings-${id}-title`}>
      <h2 className="panel__title" id={`settings-${id}-title`}>
        {title}
      </h2>
      {description && <p className="note">{description}</p>}
      {children}
    </section>
  );
}
