import * as Menu from "@radix-ui/react-dropdown-menu";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ChevronDown, FilePlus2, Pin, Puzzle, Trash2 } from "lucide-react";
import { useEffect, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";

import { backendCall, backendCallSilent, errorText } from "../../api/backend";
import { installedModsQuery, instanceModUpdatesQuery, modDetailsQuery, queryKeys } from "../../api/queries";
import type { InstalledModDTO, InstanceDTO } from "../../api/types";
import { toastError, useToastStore } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { EmptyState } from "../../ui/EmptyState";
import { LoadFailed } from "../../ui/LoadFailed";
import { SearchField } from "../../ui/SearchField";
import { Switch } from "../../ui/Switch";
import { noteUpdateReport, useLibraryStore } from "../library";
import { ModUpdatesDialog, useRemoveInstalledMod } from "../mods";
import { catalogModId, searchMods, updatePolicies } from "./mods";

const updatesKey = queryKeys.instanceModUpdates;

// After the first load of the list and the update check, local mods are
// linked to the catalog once per dialog; this step fails silently.
function useLinkLocalMods(instance: InstanceDTO, ready: boolean, linked: RefObject<boolean>) {
  const { t } = useTranslation();
  const client = useQueryClient();
  useEffect(() => {
    if (!ready || linked.current) return;
    linked.current = true;
    void (async () => {
      try {
        const result = await backendCallSilent("ModManagerController", "LinkLocalMods", instance.id);
        await client.invalidateQueries({ queryKey: queryKeys.installedMods(instance.id) });
        if (result.linked.length > 0) {
          const report = await client.fetchQuery({ ...instanceModUpdatesQuery(instance.id), staleTime: 0 });
          noteUpdateReport(instance.id, report);
        }
        void client.invalidateQueries({ queryKey: queryKeys.instances });
        const parts = [];
        if (result.linked.length) parts.push(t("mods_linked_count", { count: result.linked.length }));
        if (result.notMatched.length) parts.push(t("mods_not_matched_count", { count: result.notMatched.length }));
        if (parts.length) useToastStore.getState().notify(parts.join(" · "));
      } catch {
        // Linking is a convenience; the list stays as it is.
      }
    })();
  }, [ready, linked, instance.id, client, t]);
}

function VersionMenu({ mod, onChoose }: { mod: InstalledModDTO; onChoose: (versionId: string) => void }) {
  const { t } = useTranslation();
  const modId = catalogModId(mod.source);
  const [opened, setOpened] = useState(false);
  const details = useQuery({ ...modDetailsQuery(modId), enabled: opened });
  const versions = details.isError ? [] : (details.data?.versions ?? []);
  return (
    <Menu.Root modal={false} onOpenChange={(open) => open && setOpened(true)}>
      <Menu.Trigger className="btn btn--ghost btn--sm" aria-label={t("mod_version")}>
        {mod.version}
        <ChevronDown size={14} aria-hidden />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu" align="end" sideOffset={4}>
          {versions.length === 0 && <p className="menu__empty">{details.isFetching ? t("loading_mods") : t("no_downloadable_mod_version")}</p>}
          {versions.map((v) => (
            <Menu.Item key={v.id} className="menu__item" onSelect={() => onChoose(v.id)}>
              {v.version}
            </Menu.Item>
          ))}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

function ModRow({ instance, mod }: { instance: InstanceDTO; mod: InstalledModDTO }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [error, setError] = useState("");
  const { remove, dialog } = useRemoveInstalledMod(instance.id);
  const refresh = async (withUpdates: boolean) => {
    await client.invalidateQueries({ queryKey: queryKeys.installedMods(instance.id) });
    if (withUpdates) await client.invalidateQueries({ queryKey: updatesKey(instance.id) });
    void client.invalidateQueries({ queryKey: queryKeys.instances });
  };
  const run = async (work: () => Promise<unknown>, withUpdates: boolean, showAtRow = false) => {
    setError("");
    try {
      await work();
      await refresh(withUpdates);
    } catch (err) {
      if (showAtRow) setError(errorText(err));
      else toastError(errorText(err));
    }
  };

  const modId = catalogModId(mod.source);
  return (
    <li className="mod-row" data-testid="mod-row">
      <div className="mod-row__main">
        <span className="mod-row__name">
          {mod.name}
          {mod.updatePolicy === "pinned" && <Pin size={12} aria-label={t("pinned")} />}
        </span>
        <span className="mod-row__meta">
          {mod.fileName}
          {!modId && ` · ${t("local_mod")}`}
        </span>
        {error && (
          <span className="field__error" role="alert">
            {error}
          </span>
        )}
      </div>
      {modId ? (
        <VersionMenu
          mod={mod}
          onChoose={(versionId) =>
            void run(
              () =>
                backendCall("ModManagerController", "ChangeInstanceModVersion", {
                  instanceId: instance.id,
                  mod: { modId, versionId },
                  allowIncompatible: false,
                }),
              true,
              true,
            )
          }
        />
      ) : (
        <span className="mod-row__version">{mod.version}</span>
      )}
      <select
        className="input select select--sm"
        aria-label={t("mod_update_policy")}
        value={mod.updatePolicy}
        onChange={(e) =>
          void run(() => backendCall("ModManagerController", "SetModUpdatePolicy", mod.id, e.target.value), true)
        }
      >
        {updatePolicies.map((policy) => (
          <option key={policy} value={policy}>
            {t(`mod_update_policy_${policy}`)}
          </option>
        ))}
      </select>
      <Switch
        checked={mod.enabled}
        label={mod.enabled ? t("enabled") : t("disabled")}
        onCheckedChange={(enabled) =>
          void run(() => backendCall("ModManagerController", "SetModEnabled", mod.id, enabled), false)
        }
      />
      <button type="button" className="icon-button" aria-label={t("remove")} onClick={() => void remove(mod)}>
        <Trash2 size={16} aria-hidden />
      </button>
      {dialog}
    </li>
  );
}

export function ModsTab({ instance, linked }: { instance: InstanceDTO; linked: RefObject<boolean> }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const navigate = useNavigate();
  const close = useLibraryStore((s) => s.close);
  const mods = useQuery(installedModsQuery(instance.id));
  const updates = useQuery(instanceModUpdatesQuery(instance.id));
  const [updating, setUpdating] = useState(false);
  const [search, setSearch] = useState("");
  useLinkLocalMods(instance, mods.isSuccess && updates.isFetched, linked);

  const installFiles = async () => {
    try {
      const paths = await backendCall("SettingsController", "SelectModFiles");
      if (!paths || paths.length === 0) return;
      const result = await backendCall("ModManagerController", "InstallModFiles", {
        instanceId: instance.id,
        sourcePaths: paths,
      });
      const parts = [];
      if (result.installed.length) parts.push(t("mods_installed_count", { count: result.installed.length }));
      if (result.skipped.length) parts.push(t("mods_skipped_count", { count: result.skipped.length }));
      if (result.failed.length) parts.push(t("mods_failed_count", { count: result.failed.length }));
      useToastStore.getState().notify(parts.length ? parts.join(" · ") : t("mod_installed"));
      await client.invalidateQueries({ queryKey: queryKeys.installedMods(instance.id) });
      void client.invalidateQueries({ queryKey: updatesKey(instance.id) });
      void client.invalidateQueries({ queryKey: queryKeys.instances });
    } catch (err) {
      toastError(errorText(err));
    }
  };

  const toolbar = (
    <div className="mods-tab__toolbar">
      <SearchField label={t("search_mods")} value={search} onChange={setSearch} />
      <Button icon={<FilePlus2 size={16} aria-hidden />} onClick={() => void installFiles()}>
        {t("install_files")}
      </Button>
      <Button
        icon={<Puzzle size={16} aria-hidden />}
        onClick={() => {
          close();
          void navigate({ pathname: "/mods", search: `?instanceId=${encodeURIComponent(instance.id)}` });
        }}
      >
        {t("browse_mods")}
      </Button>
    </div>
  );

  let body;
  if (mods.isPending) {
    body = <p className="note">{t("loading_mods")}</p>;
  } else if (mods.isError) {
    body = <LoadFailed title={t("could_not_load_mods")} query={mods} />;
  } else if (mods.data.length === 0) {
    body = <EmptyState icon={<Puzzle size={28} />} title={t("no_mods_installed")} description={t("browse_or_install_mod_file")} />;
  } else {
    const listed = searchMods(mods.data, search);
    body =
      listed.length === 0 ? (
        <EmptyState title={t("nothing_found")} />
      ) : (
        <ul className="mod-list">
          {listed.map((mod) => (
            <ModRow key={mod.id} instance={instance} mod={mod} />
          ))}
        </ul>
      );
  }

  return (
    <div className="mods-tab" data-testid="mods-tab">
      {toolbar}
      {updates.data && updates.data.summary.updatesAvailable > 0 && (
        <div className="note mods-tab__updates">
          <span>{t("mod_updates_available", { count: updates.data.summary.updatesAvailable })}</span>
          <Button size="sm" variant="primary" onClick={() => setUpdating(true)}>
            {t("update_mods")}
          </Button>
        </div>
      )}
      {updating && <ModUpdatesDialog instance={instance} onClose={() => setUpdating(false)} />}
      {body}
    </div>
  );
}
