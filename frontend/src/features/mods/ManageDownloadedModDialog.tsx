import { useQueries, useQuery, useQueryClient } from "@tanstack/react-query";
import { Trash2 } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, errorText } from "../../api/backend";
import { installedModsQuery, instancesQuery, queryKeys } from "../../api/queries";
import type { InstalledModDTO, InstanceDTO } from "../../api/types";
import { toastError } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { DialogFrame } from "../../ui/DialogFrame";
import { SearchField } from "../../ui/SearchField";
import { Switch } from "../../ui/Switch";
import { catalogModId } from "./browse";
import { useRemoveInstalledMod } from "./hooks";

function InstanceRow({
  instance,
  copy,
  onAdd,
}: {
  instance: InstanceDTO;
  copy?: InstalledModDTO;
  onAdd: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const refreshDownloaded = () => client.invalidateQueries({ queryKey: queryKeys.downloadedMods });
  const { remove, dialog } = useRemoveInstalledMod(instance.id, refreshDownloaded);
  const setEnabled = async (enabled: boolean) => {
    if (!copy) return;
    try {
      await backendCall("ModManagerController", "SetModEnabled", copy.id, enabled);
      await client.invalidateQueries({ queryKey: queryKeys.installedMods(instance.id) });
      void client.invalidateQueries({ queryKey: queryKeys.instances });
    } catch (err) {
      toastError(errorText(err));
    }
  };
  return (
    <li className="mod-row" data-testid="manage-row">
      <div className="mod-row__main">
        <span className="mod-row__name">{instance.name}</span>
        {copy && <span className="mod-row__meta">{t("installed_version_value", { version: copy.version })}</span>}
      </div>
      {copy ? (
        <>
          <Switch
            checked={copy.enabled}
            label={t(copy.enabled ? "enabled" : "disabled")}
            onCheckedChange={(enabled) => void setEnabled(enabled)}
          />
          <button type="button" className="icon-button" aria-label={t("remove")} onClick={() => void remove(copy)}>
            <Trash2 size={16} aria-hidden />
          </button>
        </>
      ) : (
        <Button size="sm" onClick={onAdd}>
          {t("add_to_instance")}
        </Button>
      )}
      {dialog}
    </li>
  );
}

// Where one downloaded mod is installed, with its switch and removal per
// instance, and adding it where it is missing.
export function ManageDownloadedModDialog({
  mod,
  onClose,
  onAddTo,
}: {
  mod: { modId: string; name: string };
  onClose: () => void;
  onAddTo: (instanceId: string) => void;
}) {
  const { t } = useTranslation();
  const instances = useQuery(instancesQuery).data ?? [];
  const installed = useQueries({ queries: instances.map((i) => installedModsQuery(i.id)) });
  const [search, setSearch] = useState("");
  const needle = search.trim().toLocaleLowerCase();
  return (
    <DialogFrame title={t("manage_named_mod", { name: mod.name })} onClose={onClose} testId="manage-mod-dialog"
      className="mod-dialog">
      <SearchField label={t("search")} value={search} onChange={setSearch} />
      <ul className="mod-list">
        {instances.map((instance, index) => {
          if (needle && !instance.name.toLocaleLowerCase().includes(needle)) return null;
          const copy = installed[index]?.data?.find((m) => catalogModId(m.source) === mod.modId);
          return <InstanceRow key={instance.id} instance={instance} copy={copy} onAdd={() => onAddTo(instance.id)} />;
        })}
      </ul>
    </DialogFrame>
  );
}
