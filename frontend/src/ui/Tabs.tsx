import { useRef, type KeyboardEvent, type ReactNode } from "react";

// The tab a key moves to from `current`: the arrows step round the row,
// Home and End go to its ends; other keys move nowhere.
export function tabAfterKey<T>(tabs: readonly T[], current: T, key: string): T | undefined {
  const index = tabs.indexOf(current);
  if (key === "ArrowRight") return tabs[(index + 1) % tabs.length];
  if (key === "ArrowLeft") return tabs[(index + tabs.length - 1) % tabs.length];
  if (key === "Home") return tabs[0];
  if (key === "End") return tabs[tabs.length - 1];
  return undefined;
}

// A row of tabs over the one panel that shows the current tab. The keys
// move the selection and the focus together.
export function Tabs<T extends string>({
  label,
  idPrefix,
  tabs,
  current,
  onSelect,
  tabLabel,
  panelClassName,
  children,
}: {
  label: string;
  idPrefix: string;
  tabs: readonly T[];
  current: T;
  onSelect: (tab: T) => void;
  tabLabel: (tab: T) => ReactNode;
  panelClassName: string;
  children: ReactNode;
}) {
  const tabRefs = useRef(new Map<T, HTMLButtonElement>());
  const onKeyDown = (event: KeyboardEvent) => {
    const next = tabAfterKey(tabs, current, event.key);
    if (next === undefined) return;
    event.preventDefault();
    onSelect(next);
    tabRefs.current.get(next)?.focus();
  };
  return (
    <>
      <div className="tabs" role="tablist" aria-label={label} onKeyDown={onKeyDown}>
        {tabs.map((name) => (
          <button
            key={name}
            ref={(el) => {
              if (el) tabRefs.current.set(name, el);
            }}
            type="button"
            role="tab"
            id={`${idPrefix}-tab-${name}`}
            aria-selected={current === name}
            aria-controls={`${idPrefix}-panel-${name}`}
            tabIndex={current === name ? 0 : -1}
            className="tabs__tab"
            onClick={() => onSelect(name)}
          >
            {tabLabel(name)}
          </button>
        ))}
      </div>
      <div
        className={panelClassName}
        role="tabpanel"
        id={`${idPrefix}-panel-${current}`}
        aria-labelledby={`${idPrefix}-tab-${current}`}
      >
        {children}
      </div>
    </>
  );
}
