import * as Menu from "@radix-ui/react-dropdown-menu";
import {
  Copy,
  FolderOpen,
  Info,
  MoreHorizontal,
  Package,
  Pin,
  Play,
  Settings2,
  Square,
  Trash2,
} from "lucide-react";
import { memo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import type { InstanceDTO } from "../../api/types";
import { Button } from "../../ui/Button";
import { LazyMenu } from "../../ui/LazyMenu";
import { StatusBadge } from "../../ui/StatusBadge";
import { openInstanceDirectory, useBusyStore, useInstanceActions } from "./actions";
import { GeneratedCover } from "./GeneratedCover";
import { useLibraryStore } from "./store";

export function InstanceCover({ instance }: { instance: InstanceDTO }) {
  const { t } = useTranslation();
  return (
    <div className="cover">
      {instance.coverUrl ? (
        <img className="cover__image" src={instance.coverUrl} alt={t("instance_cover")} />
      ) : (
        <GeneratedCover name={instance.name} />
      )}
    </div>
  );
}

// Only cards near the screen are rendered at all (the library's windowed
// grid); the hooks only the controls need live with them.
export const InstanceCard = memo(function InstanceCard({
  instance,
  versionName,
}: {
  instance: InstanceDTO;
  versionName: string;
}) {
  const { t } = useTranslation();
  const updates = useLibraryStore((s) => s.updatesAvailable[instance.id] ?? 0);

  const body = (
    <div className="instance-card__body">
      <h2 className="instance-card__name" data-testid="instance-name">
        {instance.name}
      </h2>
      <p className="instance-card__meta">
        {versionName || t("unknown")} · {t("mods_count", { count: instance.totalModCount })}
        {updates > 0 && (
          <span className="instance-card__updates" data-testid="mod-updates">
            {" · "}
            {t("mod_updates_available", { count: updates })}
          </span>
        )}
      </p>
    </div>
  );
  return (
    <article className="instance-card" aria-label={instance.name} data-testid="instance-card">
      <button
        type="button"
        className="instance-card__cover"
        onClick={() => useLibraryStore.getState().open({ kind: "details", instanceId: instance.id, tab: "overview" })}
        aria-label={t("open_instance_details")}
      >
        <InstanceCover instance={instance} />
      </button>
      <CardControls instance={instance}>{body}</CardControls>
    </article>
  );
});

// The status, pin, launch button and menu of a card near the screen,
// around the card's `children` (its name and details).
function CardControls({ instance, children }: { instance: InstanceDTO; children: ReactNode }) {
  const { t } = useTranslation();
  const actions = useInstanceActions();
  // An instance still being filled by a clone or an import is not usable yet.
  const importing = instance.status === "importing";
  const busy = useBusyStore((s) => Boolean(s.busy[instance.id])) || importing;
  const pinning = useBusyStore((s) => Boolean(s.pinning[instance.id]));
  const open = useLibraryStore((s) => s.open);
  const running = instance.status === "running";

  return (
    <>
      <div className="instance-card__top">
        <StatusBadge status={instance.status} />
        <button
          type="button"
          className={`icon-button instance-card__pin${instance.isPinned ? " is-pinned" : ""}`}
          aria-label={instance.isPinned ? t("unpin_instance") : t("pin_instance")}
          aria-pressed={instance.isPinned}
          disabled={pinning || busy}
          onClick={() => void actions.pin(instance)}
        >
          <Pin size={16} aria-hidden fill={instance.isPinned ? "currentColor" : "none"} />
        </button>
      </div>
      {children}
      <div className="instance-card__actions">
        {running ? (
          <Button variant="danger" busy={busy} icon={<Square size={16} aria-hidden />} onClick={() => void actions.stop(instance)}>
            {t("stop")}
          </Button>
        ) : (
          <Button variant="primary" busy={busy} icon={<Play size={16} aria-hidden />} onClick={() => void actions.play(instance)}>
            {t("play")}
          </Button>
        )}
        <LazyMenu
          label={t("instance_actions")}
          icon={<MoreHorizontal size={18} aria-hidden />}
          disabled={busy}
          triggerClassName="icon-button"
          contentClassName="menu"
        >
          <Menu.Item className="menu__item" onSelect={() => open({ kind: "details", instanceId: instance.id, tab: "overview" })}>
            <Info size={14} aria-hidden />
            {t("overview")}
          </Menu.Item>
          <Menu.Item className="menu__item" onSelect={() => open({ kind: "details", instanceId: instance.id, tab: "settings" })}>
            <Settings2 size={14} aria-hidden />
            {t("settings")}
          </Menu.Item>
          <Menu.Item className="menu__item" onSelect={() => void openInstanceDirectory(instance)}>
            <FolderOpen size={14} aria-hidden />
            {t("open_directory")}
          </Menu.Item>
          <Menu.Item className="menu__item" onSelect={() => open({ kind: "clone", instanceId: instance.id })}>
            <Copy size={14} aria-hidden />
            {t("clone_instance")}
          </Menu.Item>
          <Menu.Item className="menu__item" onSelect={() => open({ kind: "export", instanceId: instance.id })}>
            <Package size={14} aria-hidden />
            {t("export_instance")}
          </Menu.Item>
          <Menu.Separator className="menu__separator" />
          <Menu.Item className="menu__item menu__item--danger" onSelect={() => void actions.remove(instance)}>
            <Trash2 size={14} aria-hidden />
            {t("delete_instance")}
          </Menu.Item>
        </LazyMenu>
      </div>
    </>
  );
}
