import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { backendCall } from "../../api/backend";
import { instancesQuery } from "../../api/queries";
import { useToastStore } from "../../stores/toast";
import { useBusyAction } from "../../ui/busyAction";
import { CancelAndConfirm, DialogError, DialogFrame, Field } from "../../ui/DialogFrame";
import { useLibraryStore } from "./store";

export function ExportDialog({ instanceId }: { instanceId: string }) {
  const { t } = useTranslation();
  const instance = useQuery(instancesQuery).data?.find((i) => i.id === instanceId);
  const close = useLibraryStore((s) => s.close);
  const [name, setName] = useState(instance?.name ?? "");
  const [description, setDescription] = useState(instance?.description ?? "");
  const { busy, error, run } = useBusyAction();

  const exportNow = async () => {
    if (!instance) return;
    await run(async () => {
      const fileName = `${name.trim() || instance.name}.kestrune`;
      const targetPath = await backendCall("InstancePackageController", "SelectExportPath", fileName);
      if (!targetPath) return;
      await backendCall("InstancePackageController", "ExportInstance", {
        instanceId,
        targetPath,
        name: name.trim(),
        description: description.trim(),
      });
      close();
      useToastStore.getState().notify(t("instance_exported"));
    });
  };

  return (
    <DialogFrame
      title={t("export_instance")}
      locked={busy}
      onClose={close}
      testId="export-dialog"
      footer={
        <CancelAndConfirm
          busy={busy}
          onCancel={close}
          confirmLabel={t("export")}
          onConfirm={() => void exportNow()}
          disabled={!instance}
        />
      }
    >
      <div className="form">
        <Field label={t("name")}>
          <input className="input" value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label={t("description")}>
          <textarea className="input textarea" value={description} onChange={(e) => setDescription(e.target.value)} />
        </Field>
        <p className="note">{t("export_sensitive_data_excluded")}</p>
        <DialogError text={error} />
      </div>
    </DialogFrame>
  );
}
