// Asks which instance joins a server; the favourite's linked instance comes
// preselected.
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { instancesQuery } from "../../api/queries";
import { CancelAndConfirm, DialogFrame, Field } from "../../ui/DialogFrame";
import { useFavorites, useServerActions, type ServerTarget } from "./actions";
import { favoriteFor, preselectedInstance } from "./servers";

export function JoinServerDialog({ server, onClose }: { server: ServerTarget; onClose: () => void }) {
  const { t } = useTranslation();
  const instances = useQuery(instancesQuery).data ?? [];
  const favorite = favoriteFor(server, useFavorites());
  const { join } = useServerActions();
  const [picked, setPicked] = useState("");
  const [busy, setBusy] = useState(false);

  // The lists may arrive after the dialog opened: until one of them is
  // picked, the preselection follows them.
  const instanceId = instances.some((i) => i.id === picked) ? picked : preselectedInstance(favorite, instances);

  const preferred = favorite?.instanceId ? instances.find((i) => i.id === favorite.instanceId) : undefined;

  const confirm = async () => {
    setBusy(true);
    try {
      await join(server, instanceId);
      onClose();
    } catch {
      setBusy(false);
    }
  };

  return (
    <DialogFrame
      title={server.name}
      size="sm"
      locked={busy}
      onClose={onClose}
      testId="join-server-dialog"
      footer={
        <CancelAndConfirm
          busy={busy}
          onCancel={onClose}
          confirmLabel={t("open_in_game")}
          disabled={!instanceId}
          onConfirm={() => void confirm()}
        />
      }
    >
      {instances.length === 0 ? (
        <div className="note">
          <strong>{t("no_instances_available")}</strong> {t("create_instance_before_joining")}
        </div>
      ) : (
        <Field
          label={t("select_instance_to_join")}
          hint={preferred?.id === instanceId ? t("using_preferred_instance", { name: preferred.name }) : undefined}
        >
          <select className="select" value={instanceId} disabled={busy} onChange={(e) => setPicked(e.target.value)}>
            {instances.map((instance) => (
              <option key={instance.id} value={instance.id}>
                {instance.name}
              </option>
            ))}
          </select>
        </Field>
      )}
      {server.passwordProtected && <p className="note note--warning">{t("server_password_enter_in_game")}</p>}
    </DialogFrame>
  );
}
