import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { backendCall } from "../../api/backend";
import { accountsQuery, gameVersionsQuery, queryKeys } from "../../api/queries";
import type { CreateInstanceRequest } from "../../api/types";
import { useToastStore } from "../../stores/toast";
import { useBusyAction } from "../../ui/busyAction";
import { CancelAndConfirm, DialogError, DialogFrame, Field } from "../../ui/DialogFrame";
import { newestStableVersionId } from "./ordering";

// Opened from the library and from the mod browser; `onClose` ends it
// either way, after a success too.
export function CreateInstanceDialog({ onClose: close }: { onClose: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const versions = useQuery(gameVersionsQuery).data ?? [];
  const accounts = useQuery(accountsQuery).data ?? [];
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [versionId, setVersionId] = useState(() => newestStableVersionId(versions));
  const [accountId, setAccountId] = useState("");
  const { busy, error, run } = useBusyAction();

  const create = () =>
    run(async () => {
      const request: CreateInstanceRequest = {
        name: name.trim(),
        description,
        gameVersionId: versionId,
        gameClient: "vanilla",
        directory: "",
        launchArguments: [],
        environmentVariables: {},
      };
      if (accountId) request.defaultAccountId = accountId;
      await backendCall("InstanceController", "CreateInstance", request);
      close();
      await client.invalidateQueries({ queryKey: queryKeys.instances });
      useToastStore.getState().notify(t("instance_created"));
    });

  return (
    <DialogFrame
      title={t("create_instance")}
      description={t("instance_basic_information_description")}
      locked={busy}
      onClose={close}
      testId="create-instance-dialog"
      footer={
        <CancelAndConfirm
          busy={busy}
          onCancel={close}
          confirmLabel={t("create")}
          onConfirm={() => void create()}
          disabled={versions.length === 0}
        />
      }
    >
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          if (versions.length > 0) void create();
        }}
      >
        <Field label={t("name")}>
          <input className="input" value={name} placeholder={t("default_instance_name")} onChange={(e) => setName(e.target.value)} autoFocus />
        </Field>
        <Field label={t("description")}>
          <textarea
            className="input textarea"
            value={description}
            placeholder={t("instance_description_prompt")}
            onChange={(e) => setDescription(e.target.value)}
          />
        </Field>
        <Field label={t("game_version")} hint={versions.length === 0 ? t("install_game_version_first") : undefined}>
          <select className="input select" value={versionId} onChange={(e) => setVersionId(e.target.value)}>
            {versions.map((v) => (
              <option key={v.id} value={v.id}>
                {v.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t("launch_account")}>
          <select className="input select" value={accountId} onChange={(e) => setAccountId(e.target.value)}>
            <option value="">{t("use_globally_selected_account")}</option>
            {accounts.map((a) => (
              <option key={a.id} value={a.id}>
                {a.displayName || a.username}
              </option>
            ))}
          </select>
        </Field>
        <DialogError text={error} />
      </form>
    </DialogFrame>
  );
}
