// The game versions: the installed ones with their removal, the official
// catalog to download from, and the install of a local archive or folder.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Download, FileArchive, Trash2 } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, errorText } from "../../api/backend";
import { gameVersionsQuery, operationsQuery, queryKeys } from "../../api/queries";
import { formatBytes } from "../../i18n/format";
import type { AvailableGameVersionDTO, GameVersionDTO, OperationDTO } from "../../runtime/protocol";
import { notify, toastError } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { ConfirmHost, useConfirmed } from "../../ui/confirm";
import { LoadFailed } from "../../ui/LoadFailed";
import { PageHeader } from "../../ui/PageHeader";
import { usePagedList } from "../../ui/paging";
import { SearchField } from "../../ui/SearchField";
import { StatusBadge } from "../../ui/StatusBadge";
import { InstallLocalDialog } from "./InstallLocalDialog";
import {
  activeVersionInstalls,
  catalogPageSize,
  filterCatalog,
  isInstalled,
  withOperation,
  type ChannelFilter,
} from "./versions";

function useRefreshVersions() {
  const client = useQueryClient();
  return () =>
    Promise.all([
      client.invalidateQueries({ queryKey: queryKeys.gameVersions }),
      client.invalidateQueries({ queryKey: queryKeys.operations }),
    ]);
}

function InstalledVersions({ installed }: { installed: GameVersionDTO[] }) {
  const { t, i18n } = useTranslation();
  const confirmed = useConfirmed();
  const refresh = useRefreshVersions();
  const [removing, setRemoving] = useState<string>();

  const removeNow = async (version: GameVersionDTO) => {
    setRemoving(version.id);
    try {
      await backendCall("GameVersionController", "RemoveVersion", version.id, true);
      await refresh();
      notify(t("game_version_removed"));
    } catch (err) {
      toastError(errorText(err));
    } finally {
      setRemoving(undefined);
    }
  };
  const remove = (version: GameVersionDTO) => {
    confirmed({
      title: t("remove_version_confirmation", { name: version.name }),
      destructive: true,
      confirmLabel: t("remove"),
      run: () => removeNow(version),
    });
  };

  return (
    <section className="panel" aria-labelledby="installed-versions-title">
      <h2 className="panel__title" id="installed-versions-title">
        {t("installed_versions")}
      </h2>
      {installed.length === 0 ? (
        <p className="panel__meta">{t("install_game_version_first")}</p>
      ) : (
        <table className="table" data-testid="installed-versions">
          <thead>
            <tr>
              <th scope="col">{t("version")}</th>
              <th scope="col">{t("platform")}</th>
              <th scope="col">{t("size")}</th>
              <th scope="col" className="table__actions">
                <span className="sr-only">{t("remove")}</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {installed.map((v) => (
              <tr key={v.id}>
                <td>{v.name}</td>
                <td>{[v.platform, v.architecture].filter(Boolean).join(" · ")}</td>
                <td>{formatBytes(v.sizeBytes, i18n.language)}</td>
                <td className="table__actions">
                  <Button
                    size="sm"
                    variant="ghost"
                    icon={<Trash2 size={14} aria-hidden />}
                    busy={removing === v.id}
                    aria-label={`${t("remove")} ${v.name}`}
                    onClick={() => remove(v)}
                  >
                    {t("remove")}
                  </Button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

// The downloads and installs of game versions that run now, by version
// id; when one ends, the installed versions are read again.
function useRunningInstalls(): Map<string, OperationDTO> {
  const client = useQueryClient();
  const operations = useQuery(operationsQuery).data;
  const running = useMemo(() => activeVersionInstalls(operations), [operations]);
  const before = useRef(running);
  useEffect(() => {
    const ended = [...before.current.keys()].some((id) => !running.has(id));
    before.current = running;
    if (ended) void client.invalidateQueries({ queryKey: queryKeys.gameVersions });
  }, [running, client]);
  return running;
}

function OfficialCatalog({ installed, ready }: { installed: GameVersionDTO[]; ready: boolean }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const refresh = useRefreshVersions();
  const running = useRunningInstalls();
  // Read once: which entries are installed comes from the installed list.
  const catalog = useQuery({
    queryKey: queryKeys.availableVersions,
    queryFn: () => backendCall("GameVersionController", "ListAvailableVersions"),
    staleTime: Infinity,
    enabled: ready,
  });
  const [channel, setChannel] = useState<ChannelFilter>("stable");
  const [search, setSearch] = useState("");
  const [starting, setStarting] = useState<string>();

  const filtered = useMemo(() => filterCatalog(catalog.data ?? [], channel, search), [catalog.data, channel, search]);
  const { shown, hasMore, showMore, firstPage } = usePagedList(filtered, catalogPageSize);

  const download = async (entry: AvailableGameVersionDTO) => {
    setStarting(entry.id);
    try {
      const started = await backendCall("GameVersionController", "InstallVersion", entry.id);
      client.setQueryData<OperationDTO[]>(queryKeys.operations, (list) => withOperation(list, started));
      await refresh();
      notify(t("downloading_version", { name: entry.name }));
    } catch (err) {
      toastError(errorText(err));
    } finally {
      setStarting(undefined);
    }
  };

  let body;
  if (catalog.isPending) {
    body = <p className="panel__meta">{t("loading_official_version_catalog")}</p>;
  } else if (catalog.isError) {
    body = <LoadFailed title={t("could_not_load_available_versions")} query={catalog} />;
  } else if (filtered.length === 0) {
    body = <p className="panel__meta">{t("no_matching_versions")}</p>;
  } else {
    body = (
      <>
        <ul className="plain-list version-list" data-testid="available-versions">
          {shown.map((entry) => {
            const done = isInstalled(entry, installed);
            const install = done ? undefined : running.get(entry.id);
            let label = t("download_named_mod", { name: entry.name });
            let text = t("download");
            if (done) {
              label = t("installed_version_value", { version: entry.name });
              text = t("installed");
            } else if (install) {
              label = t("downloading_version", { name: entry.name });
              text = t("download_progress", { percent: Math.round(install.progress * 100) });
            }
            return (
              <li key={entry.id} className="version-row">
                <span className="version-row__name">{entry.name}</span>
                {entry.latest && <span className="badge badge--valid">{t("latest")}</span>}
                <StatusBadge status={entry.channel} />
                <Button
                  size="sm"
                  variant={done ? "ghost" : "primary"}
                  icon={done ? undefined : <Download size={14} aria-hidden />}
                  disabled={done}
                  busy={starting === entry.id || Boolean(install)}
                  aria-label={label}
                  onClick={() => void download(entry)}
                >
                  {text}
                </Button>
              </li>
            );
          })}
        </ul>
        {hasMore && <Button onClick={showMore}>{t("show_more_versions")}</Button>}
      </>
    );
  }

  return (
    <section className="panel" aria-labelledby="official-releases-title">
      <h2 className="panel__title" id="official-releases-title">
        {t("official_releases")}
      </h2>
      <p className="panel__meta">{t("available_to_download")}</p>
      <div className="library__toolbar">
        <SearchField
          label={t("search_versions")}
          value={search}
          onChange={(value) => {
            setSearch(value);
            firstPage();
          }}
        />
        <select
          className="select"
          aria-label={t("game_version_filter")}
          value={channel}
          onChange={(e) => {
            setChannel(e.target.value as ChannelFilter);
            firstPage();
          }}
        >
          <option value="stable">{t("stable")}</option>
          <option value="unstable">{t("preview_and_release_candidates")}</option>
          <option value="all">{t("all_channels")}</option>
        </select>
      </div>
      {body}
    </section>
  );
}

export function VersionsScreen() {
  const { t } = useTranslation();
  const installedResult = useQuery(gameVersionsQuery);
  const installed = installedResult.data ?? [];
  const [installingLocal, setInstallingLocal] = useState(false);

  return (
    <>
      <PageHeader
        title={t("game_versions")}
        description={t("versions_description")}
        actions={
          <Button icon={<FileArchive size={16} aria-hidden />} onClick={() => setInstallingLocal(true)}>
            {t("install_from_file")}
          </Button>
        }
      />
      {installedResult.isError && installed.length === 0 ? (
        <LoadFailed title={t("could_not_connect_to_core")} query={installedResult} />
      ) : (
        <div className="screen-stack">
          <InstalledVersions installed={installed} />
          <OfficialCatalog installed={installed} ready={!installedResult.isPending} />
        </div>
      )}
      {installingLocal && <InstallLocalDialog installed={installed} onClose={() => setInstallingLocal(false)} />}
      <ConfirmHost />
    </>
  );
}
