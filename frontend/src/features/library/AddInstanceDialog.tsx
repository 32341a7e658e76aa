import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FolderInput, Package, Plus } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";

import { backendCall, errorText } from "../../api/backend";
import { gameVersionsQuery, queryKeys } from "../../api/queries";
import { toastError } from "../../stores/toast";
import { DialogFrame } from "../../ui/DialogFrame";
import { useLibraryStore } from "./store";

function Choice({ icon, title, description, onClick }: { icon: ReactNode; title: string; description: string; onClick: () => void }) {
  return (
    <button type="button" className="choice" onClick={onClick}>
      <span className="choice__icon" aria-hidden>
        {icon}
      </span>
      <span className="choice__text">
        <span className="choice__title">{title}</span>
        <span className="choice__description">{description}</span>
      </span>
    </button>
  );
}

export function AddInstanceDialog() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const navigate = useNavigate();
  const versions = useQuery(gameVersionsQuery).data ?? [];
  const { open, close } = useLibraryStore();

  const createNew = () => {
    if (versions.length === 0) {
      close();
      void navigate("/versions");
      return;
    }
    open({ kind: "create" });
  };

  const importPackage = async () => {
    try {
      const path = await backendCall("InstancePackageController", "SelectPackageFile");
      if (!path) return;
      await backendCall("InstancePackageController", "ImportPackage", {
        packagePath: path,
        name: "",
        description: "",
        directory: "",
        gameVersionId: "",
        installVersion: true,
        allowIncompatible: false,
        skipUnavailable: true,
      });
      close();
      await client.invalidateQueries({ queryKey: queryKeys.operations });
      void navigate("/operations");
    } catch (err) {
      toastError(errorText(err));
    }
  };

  return (
    <DialogFrame title={t("add_instance")} onClose={close} testId="add-instance-dialog">
      <div className="choices">
        <Choice
          icon={<Plus size={20} />}
          title={t("create_new_instance")}
          description={t("create_new_instance_description")}
          onClick={createNew}
        />
        <Choice
          icon={<Package size={20} />}
          title={t("import_kestrune_package")}
          description={t("import_kestrune_package_description")}
          onClick={() => void importPackage()}
        />
        <Choice
          icon={<FolderInput size={20} />}
          title={t("import_existing_data")}
          description={t("import_existing_data_description")}
          onClick={() => open({ kind: "import" })}
        />
      </div>
    </DialogFrame>
  );
}
