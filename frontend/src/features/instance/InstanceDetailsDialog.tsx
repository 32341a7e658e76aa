// One instance's details on four tabs.
import * as Dialog from "@radix-ui/react-dialog";
import { useQuery } from "@tanstack/react-query";
import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { instancesQuery } from "../../api/queries";
import { StatusBadge } from "../../ui/StatusBadge";
import { Tabs } from "../../ui/Tabs";
import { InstanceCover, useLibraryStore, type DetailsTab } from "../library";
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
  // Local mods are linked once per dialog, after the first mods load.
  const linked = useRef(false);

  useEffect(() => setCurrent(tab), [tab]);
  useEffect(() => {
    if (instances && !instance) close();
  }, [instances, instance, close]);
  if (!instance) return null;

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
          <Tabs
            label={t("instance_details")}
            idPrefix="details"
            tabs={tabs}
            current={current}
            onSelect={setCurrent}
            tabLabel={(name) => t(name)}
            panelClassName="tabs__panel"
          >
            {current === "overview" && <OverviewTab instance={instance} />}
            {current === "mods" && <ModsTab instance={instance} linked={linked} />}
            {current === "settings" && <SettingsTab instance={instance} />}
            {current === "backups" && <BackupsTab instance={instance} />}
          </Tabs>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
