// What the mod screens, their dialogs and the instance's mods tab share.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Star } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, errorText } from "../../api/backend";
import { favoriteModIdsQuery, queryKeys } from "../../api/queries";
import type { ModDeletePreviewDTO } from "../../api/types";
import { useAppStore } from "../../stores/app";
import { notify, toastError } from "../../stores/toast";
import { useBusyAction } from "../../ui/busyAction";
import { Button } from "../../ui/Button";
import { useConfirmed, useConfirmStore } from "../../ui/confirm";
import { DialogFrame } from "../../ui/DialogFrame";

// The favourite ids and a switch of one; both favourite lists are read
// again after a change, a failure is toasted.
export function useFavoriteMods() {
  const client = useQueryClient();
  const ids = useQuery(favoriteModIdsQuery).data ?? [];
  const toggle = async (modId: string, favorite: boolean) => {
    try {
      await backendCall("ModCatalogController", "SetModFavorite", modId, favorite);
    } catch (err) {
      toastError(errorText(err));
    }
    void client.invalidateQueries({ queryKey: queryKeys.favoriteModIds });
    void client.invalidateQueries({ queryKey: queryKeys.favoriteMods, exact: true });
  };
  return { ids, toggle };
}

export function FavoriteButton({ favorite, onToggle, size = 16 }: { favorite: boolean; onToggle: () => void; size?: number }) {
  const { t } = useTranslation();
  return (
    <button
      type="button"
      className="icon-button"
      aria-pressed={favorite}
      aria-label={t(favorite ? "remove_mod_favorite" : "add_mod_favorite")}
      onClick={onToggle}
    >
      <Star size={size} aria-hidden fill={favorite ? "currentColor" : "none"} />
    </button>
  );
}

export type ModLayout = "grid" | "list";
export const layoutStorageKey = "kestrune.mods.layout";

function storedLayout(): ModLayout {
  try {
    return window.localStorage.getItem(layoutStorageKey) === "list" ? "list" : "grid";
  } catch {
    return "grid";
  }
}

// Removing the downloaded releases no instance uses: the preview's count
// first, then the confirmation; the settings and the downloaded view both
// offer it. The settings follow the "confirm deletions" setting, while the
// downloaded view always asks (`alwaysAsk`).
export function UnusedDownloadsButton({ icon, alwaysAsk = false }: { icon?: ReactNode; alwaysAsk?: boolean }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const confirmedBySetting = useConfirmed();
  const confirmed = alwaysAsk ? useConfirmStore.getState().ask : confirmedBySetting;
  const { busy, run } = useBusyAction(toastError);
  const remove = async () => {
    try {
      const result = await backendCall("ModCatalogController", "RemoveUnusedDownloadedMods");
      await client.invalidateQueries({ queryKey: queryKeys.downloadedMods });
      notify(t("unused_downloaded_mods_removed", { count: result?.removedCount ?? 0 }));
    } catch (err) {
      toastError(errorText(err));
    }
  };
  const start = () =>
    run(async () => {
      const preview = await backendCall("ModCatalogController", "PreviewUnusedDownloadedMods");
      const count = preview?.removedCount ?? 0;
      if (count === 0) return notify(t("no_unused_downloaded_mods"));
      confirmed({
        title: t("unused_downloaded_mods_confirm", { count }),
        warning: t("unused_downloaded_mods_warning"),
        destructive: true,
        run: remove,
      });
    });
  return (
    <Button busy={busy} icon={icon} onClick={() => void start()}>
      {t("remove_unused_downloaded_mods")}
    </Button>
  );
}

// The browser's grid or list layout, kept in the browser's storage; a
// storage that refuses leaves the choice working for the page's life.
export function useModLayout(): [ModLayout, (layout: ModLayout) => void] {
  const [layout, setLayout] = useState<ModLayout>(storedLayout);
  const choose = (next: ModLayout) => {
    setLayout(next);
    try {
      window.localStorage.setItem(layoutStorageKey, next);
    } catch {
      // The choice still holds until the page reloads.
    }
  };
  return [layout, choose];
}

// Addresses from the mod database open only after the user saw them and
// agreed, and only through the launcher, which opens http and https alone.
export function useOpenExternalLink() {
  const { t } = useTranslation();
  const openUrl = useAppStore((s) => s.openUrl);
  return (address: string) =>
    useConfirmStore.getState().ask({
      title: t("open_external_link_confirmation"),
      message: address,
      confirmLabel: t("open"),
      run: () => openUrl(address),
    });
}

// Removing an installed mod: the preview first; with dependencies that
// would go too the user chooses, else the usual confirmation. `dialog`
// must be rendered by the caller.
export function useRemoveInstalledMod(instanceId: string, onRemoved?: () => Promise<unknown> | void) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const confirmed = useConfirmed();
  const [preview, setPreview] = useState<(ModDeletePreviewDTO & { removing: string }) | null>(null);

  const removeMod = async (modId: string, withDependencies: boolean) => {
    try {
      await backendCall("ModManagerController", "RemoveMod", modId, withDependencies);
      await client.invalidateQueries({ queryKey: queryKeys.installedMods(instanceId) });
      void client.invalidateQueries({ queryKey: queryKeys.instances });
      await onRemoved?.();
    } catch (err) {
      toastError(errorText(err));
    }
  };

  const remove = async (mod: { id: string; name: string }) => {
    let answer: ModDeletePreviewDTO;
    try {
      answer = await backendCall("ModManagerController", "GetModDeletePreview", mod.id);
    } catch (err) {
      toastError(errorText(err));
      return;
    }
    if (answer.dependencies.length > 0) {
      setPreview({ ...answer, removing: mod.id });
      return;
    }
    confirmed({
      title: t("remove_mod_confirmation", { name: mod.name }),
      destructive: true,
      confirmLabel: t("remove"),
      run: () => removeMod(mod.id, false),
    });
  };

  const choose = (withDependencies: boolean) => {
    if (!preview) return;
    setPreview(null);
    void removeMod(preview.removing, withDependencies);
  };

  const dialog: ReactNode = preview && (
    <DialogFrame
      title={t("remove_mod_dependencies_title")}
      description={t("remove_mod_dependencies_hint", { name: preview.modName })}
      size="sm"
      onClose={() => setPreview(null)}
      testId="remove-dependencies-dialog"
      footer={
        <>
          <Button onClick={() => choose(false)}>{t("remove_mod_only")}</Button>
          <Button variant="danger" onClick={() => choose(true)}>
            {t("remove_mod_with_dependencies")}
          </Button>
        </>
      }
    >
      <ul className="plain-list">
        {preview.dependencies.map((d) => (
          <li key={d.id}>{d.name}</li>
        ))}
      </ul>
    </DialogFrame>
  );

  return { remove, dialog };
}
