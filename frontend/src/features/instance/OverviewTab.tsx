import { useQuery } from "@tanstack/react-query";
import { Copy, FolderOpen, Package } from "lucide-react";
import { useTranslation } from "react-i18next";

import { gameVersionsQuery } from "../../api/queries";
import type { InstanceDTO } from "../../api/types";
import { formatDuration } from "../../i18n/format";
import { Button } from "../../ui/Button";
import { openInstanceDirectory, useLibraryStore } from "../library";
import { LastKnownGoodPanel } from "./LastKnownGoodPanel";

export function OverviewTab({ instance }: { instance: InstanceDTO }) {
  const { t } = useTranslation();
  const versions = useQuery(gameVersionsQuery).data ?? [];
  const open = useLibraryStore((s) => s.open);
  const version = versions.find((v) => v.id === instance.gameVersionId)?.name ?? instance.gameVersionId;

  return (
    <div className="overview">
      <p className="overview__description" data-testid="details-description">
        {instance.description || t("no_description_yet")}
      </p>
      <dl className="facts">
        <dt>{t("game_version")}</dt>
        <dd>{version || t("unknown")}</dd>
        <dt>{t("data_directory")}</dt>
        <dd className="facts__path">
          <span>{instance.directory}</span>
          <Button size="sm" variant="ghost" icon={<FolderOpen size={14} aria-hidden />} onClick={() => void openInstanceDirectory(instance)}>
            {t("open_directory")}
          </Button>
        </dd>
        <dt>{t("playtime")}</dt>
        <dd>{formatDuration(instance.playtimeSeconds, t)}</dd>
      </dl>
      <LastKnownGoodPanel instanceId={instance.id} />
      <div className="overview__actions">
        <Button icon={<Package size={16} aria-hidden />} onClick={() => open({ kind: "export", instanceId: instance.id })}>
          {t("export_instance")}
        </Button>
        <Button icon={<Copy size={16} aria-hidden />} onClick={() => open({ kind: "clone", instanceId: instance.id })}>
          {t("clone_instance")}
        </Button>
      </div>
    </div>
  );
}
