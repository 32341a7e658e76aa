// The servers: the public list (searched, whitelisted servers behind a
// switch, 60 rows at a time) and the favourites, each server joinable with
// an instance.
import { useQuery } from "@tanstack/react-query";
import { Copy, Info, Play, RefreshCw, Star, Trash2 } from "lucide-react";
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";

import { instancesQuery, publicServersQuery } from "../../api/queries";
import { useBusyAction } from "../../ui/busyAction";
import { Button } from "../../ui/Button";
import { EmptyState } from "../../ui/EmptyState";
import { LoadFailed } from "../../ui/LoadFailed";
import { PageHeader } from "../../ui/PageHeader";
import { usePagedList } from "../../ui/paging";
import { SearchField } from "../../ui/SearchField";
import { Switch } from "../../ui/Switch";
import { Tabs } from "../../ui/Tabs";
import { useFavorites, useServerActions, type ServerTarget } from "./actions";
import { JoinServerDialog } from "./JoinServerDialog";
import { ServerDetailsDialog } from "./ServerDetailsDialog";
import {
  favoriteFor,
  filterServers,
  linkedInstance,
  serverIdentity,
  serverPageSize,
  type FavoriteServer,
  type PublicServer,
} from "./servers";

type Tab = "public_servers" | "favorites";
const tabs: Tab[] = ["public_servers", "favorites"];

const targetOf = (server: PublicServer): ServerTarget => ({
  name: server.name,
  address: server.address,
  passwordProtected: server.accessRestricted,
});

function CopyAddressButton({ server }: { server: ServerTarget }) {
  const { t } = useTranslation();
  const { copyAddress } = useServerActions();
  return (
    <button
      type="button"
      className="icon-button"
      aria-label={`${t("copy_server_address")}: ${server.name}`}
      disabled={!server.address.trim()}
      onClick={() => void copyAddress(server.address)}
    >
      <Copy size={16} aria-hidden />
    </button>
  );
}

function PublicServerRow({
  server,
  favorite,
  onJoin,
  onDetails,
}: {
  server: PublicServer;
  favorite: boolean;
  onJoin: () => void;
  onDetails: () => void;
}) {
  const { t } = useTranslation();
  const { toggleFavorite } = useServerActions();
  const { busy: starring, run } = useBusyAction();
  const star = () => run(() => toggleFavorite(targetOf(server)));
  return (
    <li className="server-row" data-testid="public-server">
      <div className="server-row__main">
        <span className="server-row__name" data-testid="server-name">
          {server.name}
        </span>
        <span className="server-row__meta">
          {t("server_players", { count: server.players })}
          {server.modCount > 0 && <> · {t("server_mods", { count: server.modCount })}</>}
          {server.description && <> · {server.description}</>}
        </span>
      </div>
      {server.requiresWhitelist && <span className="badge">{t("server_whitelist")}</span>}
      {server.accessRestricted && <span className="badge">{t("server_password")}</span>}
      <div className="server-row__actions">
        <button
          type="button"
          className="icon-button"
          aria-pressed={favorite}
          aria-label={`${t(favorite ? "remove_from_favorites" : "add_favorite")}: ${server.name}`}
          disabled={starring}
          onClick={() => void star()}
        >
          <Star size={16} aria-hidden fill={favorite ? "currentColor" : "none"} />
        </button>
        <CopyAddressButton server={server} />
        <Button size="sm" variant="ghost" icon={<Info size={14} aria-hidden />} onClick={onDetails}>
          {t("view_details")}
        </Button>
        <Button size="sm" variant="primary" icon={<Play size={14} aria-hidden />} onClick={onJoin}>
          {t("open_in_game")}
        </Button>
      </div>
    </li>
  );
}

function PublicServers({ onJoin }: { onJoin: (server: ServerTarget) => void }) {
  const { t } = useTranslation();
  const result = useQuery(publicServersQuery);
  const favorites = useFavorites();
  const [search, setSearch] = useState("");
  const [showWhitelisted, setShowWhitelisted] = useState(false);
  const [details, setDetails] = useState<PublicServer>();

  const filtered = useMemo(
    () => filterServers(result.data ?? [], { search, showWhitelisted }),
    [result.data, search, showWhitelisted],
  );
  const { shown, hasMore, showMore, firstPage } = usePagedList(filtered, serverPageSize);

  let body;
  if (result.isPending) {
    body = <p className="panel__meta">{t("loading_servers")}</p>;
  } else if (result.isError) {
    body = <LoadFailed title={t("could_not_load_servers")} query={result} />;
  } else if (filtered.length === 0) {
    body = <EmptyState title={t("no_servers_found")} description={t("try_changing_server_filters")} />;
  } else {
    body = (
      <>
        <ul className="plain-list server-list" aria-label={t("public_servers")}>
          {shown.map((server, i) => (
            <PublicServerRow
              key={`${serverIdentity(server)}#${server.id}#${i}`}
              server={server}
              favorite={favoriteFor(server, favorites) !== undefined}
              onJoin={() => onJoin(targetOf(server))}
              onDetails={() => setDetails(server)}
            />
          ))}
        </ul>
        {hasMore && <Button onClick={showMore}>{t("load_more")}</Button>}
      </>
    );
  }

  return (
    <>
      <div className="library__toolbar">
        <SearchField
          label={t("search_servers")}
          placeholder={t("search_servers_placeholder")}
          value={search}
          onChange={(value) => {
            setSearch(value);
            firstPage();
          }}
        />
        <label className="field--inline server-list__switch">
          <Switch
            label={t("show_whitelist_servers")}
            checked={showWhitelisted}
            onCheckedChange={(on) => {
              setShowWhitelisted(on);
              firstPage();
            }}
          />
          <span aria-hidden>{t("show_whitelist_servers")}</span>
        </label>
        <Button
          variant="ghost"
          onClick={() => {
            setSearch("");
            setShowWhitelisted(false);
            firstPage();
          }}
        >
          {t("reset")}
        </Button>
      </div>
      {body}
      {details && (
        <ServerDetailsDialog
          server={details}
          onClose={() => setDetails(undefined)}
          onJoin={(server) => {
            setDetails(undefined);
            onJoin(targetOf(server));
          }}
        />
      )}
    </>
  );
}

function FavoriteRow({ favorite, onJoin }: { favorite: FavoriteServer; onJoin: () => void }) {
  const { t } = useTranslation();
  const instances = useQuery(instancesQuery).data ?? [];
  const { removeFavorite } = useServerActions();
  const { busy: removing, run } = useBusyAction();
  const linked = linkedInstance(favorite, instances);
  const linkedText =
    linked.kind === "instance"
      ? `${t("linked_instance")}: ${linked.name}`
      : t(linked.kind === "missing" ? "linked_instance_missing" : "no_linked_instance");
  return (
    <li className="server-row" data-testid="favorite-server">
      <div className="server-row__main">
        <span className="server-row__name" data-testid="server-name">
          {favorite.name}
        </span>
        <span className="server-row__meta">
          {favorite.address} · {linkedText}
        </span>
      </div>
      <div className="server-row__actions">
        <CopyAddressButton server={favorite} />
        <button
          type="button"
          className="icon-button"
          aria-label={`${t("remove_from_favorites")}: ${favorite.name}`}
          disabled={removing}
          onClick={() => void run(() => removeFavorite(favorite))}
        >
          <Trash2 size={16} aria-hidden />
        </button>
        <Button size="sm" variant="primary" icon={<Play size={14} aria-hidden />} onClick={onJoin}>
          {t("open_in_game")}
        </Button>
      </div>
    </li>
  );
}

function Favorites({ onJoin }: { onJoin: (server: ServerTarget) => void }) {
  const { t } = useTranslation();
  const favorites = useFavorites();
  if (favorites.length === 0) {
    return <EmptyState icon={<Star size={28} />} title={t("no_favorite_servers")} description={t("favorites_empty_description")} />;
  }
  return (
    <ul className="plain-list server-list" aria-label={t("favorites")}>
      {favorites.map((favorite) => (
        <FavoriteRow key={favorite.id} favorite={favorite} onJoin={() => onJoin(favorite)} />
      ))}
    </ul>
  );
}

export function ServersScreen() {
  const { t } = useTranslation();
  const servers = useQuery(publicServersQuery);
  const favorites = useFavorites();
  const [current, setCurrent] = useState<Tab>("public_servers");
  const [joining, setJoining] = useState<ServerTarget>();
  const counts: Record<Tab, number> = {
    public_servers: servers.data?.length ?? 0,
    favorites: favorites.length,
  };

  return (
    <>
      <PageHeader
        eyebrow={t("server_browser")}
        title={t("servers")}
        description={t("servers_description")}
        actions={
          <Button
            icon={<RefreshCw size={16} aria-hidden />}
            busy={servers.isFetching}
            onClick={() => void servers.refetch()}
          >
            {t("refresh")}
          </Button>
        }
      />
      <Tabs
        label={t("servers")}
        idPrefix="servers"
        tabs={tabs}
        current={current}
        onSelect={setCurrent}
        tabLabel={(name) => (
          <>
            {t(name)} <span className="tabs__count">{counts[name]}</span>
          </>
        )}
        panelClassName="screen-stack"
      >
        {current === "public_servers" ? <PublicServers onJoin={setJoining} /> : <Favorites onJoin={setJoining} />}
      </Tabs>
      {joining && <JoinServerDialog server={joining} onClose={() => setJoining(undefined)} />}
    </>
  );
}
