// The library: every instance as a card, searched and sorted, of which only
// those near the screen are rendered, and the dialogs that add, export,
// clone and show instances.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Plus, Search, Sparkles } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate } from "react-router";

import { backendCall, errorText } from "../../api/backend";
import { gameVersionsQuery, instancesQuery, queryKeys, settingsQuery } from "../../api/queries";
import type { GameVersionDTO, InstanceDTO, SettingsDTO } from "../../api/types";
import { toastError } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { ConfirmHost } from "../../ui/confirm";
import { EmptyState } from "../../ui/EmptyState";
import { LoadFailed } from "../../ui/LoadFailed";
import { PageHeader } from "../../ui/PageHeader";
import { SearchField } from "../../ui/SearchField";
import { WindowedGrid } from "../../ui/WindowedGrid";
import { InstanceDetailsDialog } from "../instance";
import { AddInstanceDialog, CloneDialog, CreateInstanceDialog, ExportDialog, ImportWizard } from "./dialogs";
import { InstanceCard } from "./InstanceCard";
import { normalizeSortKey, orderInstances, sortKeys, type SortKey } from "./ordering";
import { createSortChain } from "./sortChain";
import { updateChecks, useLibraryStore } from "./store";
import { wizardResumeFrom } from "./wizardResume";

const sortLabels: Record<SortKey, string> = {
  lastPlayed: "sort_last_played",
  name: "sort_name",
  playtime: "sort_playtime",
  gameVersion: "sort_game_version",
  createdAt: "sort_created_at",
};

function useSortChange() {
  const client = useQueryClient();
  const chain = useMemo(
    () =>
      createSortChain<SettingsDTO>({
        send: (key) => backendCall("SettingsController", "SetLibrarySort", key),
        onAnswer: (settings) => client.setQueryData(queryKeys.settings, settings),
        onFailure: (err) => {
          void client.invalidateQueries({ queryKey: queryKeys.settings });
          toastError(errorText(err));
        },
      }),
    [client],
  );
  return (key: SortKey) => {
    client.setQueryData<SettingsDTO>(queryKeys.settings, (s) => (s ? { ...s, librarySort: key } : s));
    void chain(key);
  };
}

// What the lists read until their first answer: one value for every render,
// so that what is derived from them is not worked out again each time.
const noInstances: InstanceDTO[] = [];
const noVersions: GameVersionDTO[] = [];

export function LibraryScreen() {
  const { t, i18n } = useTranslation();
  const instancesResult = useQuery(instancesQuery);
  const versions = useQuery(gameVersionsQuery).data ?? noVersions;
  const settings = useQuery(settingsQuery).data;
  const [search, setSearch] = useState("");
  const sort = normalizeSortKey(settings?.librarySort);
  const changeSort = useSortChange();
  const dialog = useLibraryStore((s) => s.dialog);
  const open = useLibraryStore((s) => s.open);
  const close = useLibraryStore((s) => s.close);
  const location = useLocation();

  const instances = instancesResult.data ?? noInstances;
  const listed = useMemo(
    () => orderInstances(instances, { sort, search, versions, collator: new Intl.Collator(i18n.language) }),
    [instances, sort, search, versions, i18n.language],
  );
  const versionNames = useMemo(() => new Map(versions.map((v) => [v.id, v.name])), [versions]);

  useEffect(() => {
    updateChecks.request(listed.map((i) => i.id));
  }, [listed]);

  // Back from the versions page with the import wizard's state, which
  // reopens it once.
  const navigate = useNavigate();
  useEffect(() => {
    const resume = wizardResumeFrom(location.state);
    // The open wizard itself writes this state on its way out.
    if (!resume || useLibraryStore.getState().dialog?.kind === "import") return;
    open({ kind: "import", resume });
    void navigate(location.pathname, { replace: true, state: null });
  }, [location.state, location.pathname, navigate, open]);

  // A dialog does not outlive the screen.
  useEffect(() => () => useLibraryStore.getState().close(), []);

  const header = (
    <PageHeader
      eyebrow={t("your_worlds")}
      title={t("library")}
      description={t("library_description")}
      actions={
        <Button variant="primary" icon={<Plus size={16} aria-hidden />} onClick={() => open({ kind: "add" })}>
          {t("add_instance")}
        </Button>
      }
    />
  );

  let body;
  if (instancesResult.isError && instances.length === 0) {
    body = <LoadFailed title={t("could_not_connect_to_core")} query={instancesResult} />;
  } else if (instances.length === 0) {
    body = (
      <EmptyState
        icon={<Sparkles size={28} />}
        title={t("light_your_first_world")}
        description={t("create_first_instance_description")}
        action={
          <Button variant="primary" icon={<Plus size={16} aria-hidden />} onClick={() => open({ kind: "add" })}>
            {t("add_instance")}
          </Button>
        }
      />
    );
  } else {
    body = (
      <>
        <div className="library__toolbar">
          <SearchField
            label={t("search_instances")}
            placeholder={t("search_instances_placeholder")}
            value={search}
            onChange={setSearch}
          />
          <label className="field field--inline">
            <span className="field__label">{t("sort_by")}</span>
            <select
              className="input select"
              value={sort}
              onChange={(e) => changeSort(normalizeSortKey(e.target.value))}
            >
              {sortKeys.map((key) => (
                <option key={key} value={key}>
                  {t(sortLabels[key])}
                </option>
              ))}
            </select>
          </label>
          <span className="library__count" data-testid="instances-count">
            {t("instances_count", { count: listed.length })}
          </span>
        </div>
        {listed.length === 0 ? (
          <EmptyState icon={<Search size={28} />} title={t("nothing_found")} description={t("try_another_instance_name")} />
        ) : (
          <WindowedGrid
            className="library__grid"
            memoryKey="library"
            items={listed}
            itemKey={(instance) => instance.id}
            renderItem={(instance) => (
              <InstanceCard
                instance={instance}
                versionName={versionNames.get(instance.gameVersionId) ?? instance.gameVersionId}
              />
            )}
          />
        )}
      </>
    );
  }

  return (
    <section className="library">
      {header}
      {body}
      {dialog?.kind === "add" && <AddInstanceDialog />}
      {dialog?.kind === "create" && <CreateInstanceDialog onClose={close} />}
      {dialog?.kind === "import" && <ImportWizard resume={dialog.resume} />}
      {dialog?.kind === "details" && <InstanceDetailsDialog instanceId={dialog.instanceId} tab={dialog.tab} />}
      {dialog?.kind === "export" && <ExportDialog instanceId={dialog.instanceId} />}
      {dialog?.kind === "clone" && <CloneDialog instanceId={dialog.instanceId} />}
      <ConfirmHost />
    </section>
  );
}
