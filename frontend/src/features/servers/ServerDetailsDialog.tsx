// One public server in full, read again from its own page. Everything the
// list site wrote is shown as text: its description markup never reaches
// the page.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";

import { errorText } from "../../api/backend";
import { instancesQuery, publicServerQuery } from "../../api/queries";
import { Button } from "../../ui/Button";
import { DialogError, DialogFrame } from "../../ui/DialogFrame";
import { useFavorites } from "./actions";
import { favoriteFor, linkedInstance, type PublicServer } from "./servers";

function LinkedInstanceText({ server }: { server: PublicServer }) {
  const { t } = useTranslation();
  const instances = useQuery(instancesQuery).data ?? [];
  const linked = linkedInstance(favoriteFor(server, useFavorites()), instances);
  if (linked.kind === "instance") return <>{linked.name}</>;
  return <>{t(linked.kind === "missing" ? "linked_instance_missing" : "no_linked_instance")}</>;
}

export function ServerDetailsDialog({
  server,
  onJoin,
  onClose,
}: {
  server: PublicServer;
  onJoin: (server: PublicServer) => void;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const detail = useQuery({ ...publicServerQuery(server.id), enabled: server.id !== "" });
  // The list entry stands in until (or unless) the server's page answers.
  const shown: PublicServer = { ...server, ...detail.data };
  const description = shown.description || server.description;
  const languages = shown.languages ?? [];
  const mods = shown.mods ?? [];

  return (
    <DialogFrame
      title={shown.name || server.name}
      size="lg"
      onClose={onClose}
      testId="server-details"
      footer={
        <>
          <Button onClick={onClose}>{t("close")}</Button>
          <Button variant="primary" onClick={() => onJoin(shown)}>
            {t("open_in_game")}
          </Button>
        </>
      }
    >
      {detail.isPending && server.id !== "" && <p className="panel__meta">{t("loading_servers")}</p>}
      {detail.isError && <DialogError text={errorText(detail.error)} />}
      <dl className="facts">
        <dt>{t("server_address")}</dt>
        <dd>{shown.address}</dd>
        {shown.gameVersion && (
          <>
            <dt>{t("game_version")}</dt>
            <dd>{shown.gameVersion}</dd>
          </>
        )}
        {languages.length > 0 && (
          <>
            <dt>{t("language")}</dt>
            <dd>{languages.join(", ")}</dd>
          </>
        )}
        <dt>{t("linked_instance")}</dt>
        <dd>
          <LinkedInstanceText server={shown} />
        </dd>
      </dl>
      <p className="server-details__players">
        {t("server_players", { count: shown.players })}
        {shown.modCount > 0 && <> · {t("server_mods", { count: shown.modCount })}</>}
      </p>
      {description && (
        <p className="server-details__text" data-testid="server-description">
          {description}
        </p>
      )}
      {shown.fullDescription && shown.fullDescription !== description && (
        <section aria-label={t("full_description")}>
          <p className="server-details__text" data-testid="server-full-description">
            {shown.fullDescription}
          </p>
        </section>
      )}
      {mods.length > 0 && (
        <section aria-label={t("mods")}>
          <ul className="plain-list server-details__mods">
            {mods.map((mod, i) => (
              <li key={`${mod.name}@${mod.version}#${i}`}>
                {mod.name}
                {mod.version && <span className="panel__meta"> {mod.version}</span>}
              </li>
            ))}
          </ul>
        </section>
      )}
    </DialogFrame>
  );
}
