import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { backendCall } from "../../api/backend";
import { instancesQuery, queryKeys } from "../../api/queries";
import { useToastStore } from "../../stores/toast";
import { useBusyAction } from "../../ui/busyAction";
import { CancelAndConfirm, DialogError, DialogFrame, Field } from "../../ui/DialogFrame";
import { useLibraryStore } from "./store";

export function CloneDialog({ instanceId }: { instanceId: string }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const instance = useQuery(instancesQuery).data?.find((i) => i.id === instanceId);
  const close = useLibraryStore((s) => s.close);
  const [name, setName] = useState("");
  const { busy, error, run } = useBusyAction();

  const cloneNow = () =>
    run(async () => {
      await backendCall("InstanceController", "CloneInstance", { sourceId: instanceId, name: name.trim() });
      close();
      await client.invalidateQueries({ queryKey: queryKeys.instances });
      useToastStore.getState().notify(t("instance_cloned"));
    });

  return (
    <DialogFrame
      title={t("clone_instance")}
      description={instance?.name}
      locked={busy}
      onClose={close}
      testId="clone-dialog"
      footer={
        <CancelAndConfirm
          busy={busy}
          onCancel={close}
          confirmLabel={t("clone_instance")}
          onConfirm={() => void cloneNow()}
        />
      }
    >
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          void cloneNow();
        }}
      >
        <Field label={t("name")}>
          <input className="input" value={name} placeholder={t("default_instance_name")} onChange={(e) => setName(e.target.value)} autoFocus />
        </Field>
        <p className="note">{t("clone_instance_hint")}</p>
        <DialogError text={error} />
      </form>
    </DialogFrame>
  );
}
