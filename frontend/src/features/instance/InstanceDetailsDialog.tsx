// One instance's details on four tabs.
import * as Dialog from "@radix-ui/react-dialog";
import { useQuery } from "@tanstack/react-query";
import { X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";

import { instancesQuery } from "../../api/queries";
import { StatusBadge } from "../../ui/StatusBadge";
import { InstanceCover } from "../library/InstanceCard";
import { useLibraryStore, type DetailsTab } from "../library/store";
import { BackupsTab } from "./BackupsTab";
import { ModsTab } from "./ModsTab";
import { OverviewTab } from "./OverviewTab";
import { SettingsTab } from "./SettingsTab";

const tabs: DetailsTab[] = ["overview", "mods", "settings", "backups"];

export function InstanceDetailsDialog({ instanceId, tab }: { instanceId: string; tab: DetailsTab }) {
  const { t } = useTranslation();
  const instances = useQuery(instancesQuery).data;
  const instance = instances?.find((i) => i.id === instanceId);
  const close = useLibraryStore((s) => s.close);
  const [current, setCurrent] = useState<DetailsTab>(tab);
  const tabRefs = useRef(new Map<DetailsTab, HTMLButtonElement>());
  // Local mods are linked once per dialog, after the first mods load.
  const linked = useRef(false);

  useEffect(() => setCurrent(tab), [tab]);
  useEffect(() => {
    if (instances && !instance) close();
  }, [instances, instance, close]);
  if (!instance) return null;

  const onTabKey = (event: KeyboardEvent) => {
    const index = tabs.indexOf(current);
    let next: number | null = null;
    if (event.key === "ArrowRight") next = (index + 1) % tabs.length;
    if (event.key === "ArrowLeft") next = (index + tabs.length - 1) % tabs.length;
    if (event.key === "Home") next = 0;
    if (event.key === "End") next = tabs.length - 1;
    if (next === null) return;
    event.preventDefault();
    setCurrent(tabs[next]);
    tabRefs.current.get(tabs[next])?.focus();
  };

  return (
    <Dialog.Root open onOpenChange={(open) => !open && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog__overlay" />
        <Dialog.Content className="dialog dialog--lg details" aria-describedby={undefined} data-testid="details-dialog">
          <div className="details__header">
            <div className="details__cover">
              <InstanceCover instance={instance} />
            </div>
            <div className="details__heading">
              <p className="page-header__eyebrow">{t("instance_details")}</p>
              <Dialog.Title className="dialog__title" data-testid="details-name">
                {instance.name}
              </Dialog.Title>
              <StatusBadge status={instance.status} />
            </div>
            <Dialog.Close className="icon-button dialog__close" aria-label={t("close")}>
              <X size={18} aria-hidden />
            </Dialog.Close>
          </div>
          <div className="tabs" role="tablist" aria-label={t("instance_details")} onKeyDown={onTabKey}>
            {tabs.map((name) => (
              <button
                key={name}
                ref={(el) => {
                  if (el) tabRefs.current.set(name, el);
                }}
                type="button"
                role="tab"
                id={`details-tab-${name}`}
                aria-selected={current === name}
                aria-controls={`details-panel-${name}`}
                tabIndex={current === name ? 0 : -1}
                className="tabs__tab"
                onClick={() => setCurrent(name)}
              >
                {t(name)}
              </button>
            ))}
          </div>
          <div
            className="tabs__panel"
            role="tabpanel"
            id={`details-panel-${current}`}
            aria-labelledby={`details-tab-${current}`}
          >
            {current === "overview" && <OverviewTab instance={instance} />}
            {current === "mods" && <ModsTab instance={instance} linked={linked} />}
            {current === "settings" && <SettingsTab instance={instance} />}
            {current === "backups" && <BackupsTab instance={instance} />}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
