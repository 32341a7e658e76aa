// What the cards and the details dialog do with an instance: play, stop,
// pin and delete, with their toasts and the lists they refresh.
import { useQueryClient, type QueryClient } from "@tanstack/react-query";
import type { TFunction } from "i18next";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { create } from "zustand";

import { backendCall, errorText } from "../../api/backend";
import { queryKeys } from "../../api/queries";
import type { InstanceDTO, LaunchValidationDTO, SettingsDTO } from "../../api/types";
import { notify, toastError } from "../../stores/toast";
import { useConfirmStore } from "../../ui/confirm";
import { useLibraryStore } from "./store";

interface BusyState {
  // Instances with a launch, stop or delete in progress.
  busy: Record<string, true>;
  // Instances with a pin change in progress.
  pinning: Record<string, true>;
  mark: (set: "busy" | "pinning", id: string, on: boolean) => void;
}

export const useBusyStore = create<BusyState>((set) => ({
  busy: {},
  pinning: {},
  mark: (which, id, on) =>
    set((state) => {
      const next = { ...state[which] };
      if (on) next[id] = true;
      else delete next[id];
      return { [which]: next } as Partial<BusyState>;
    }),
}));

async function whileBusy(which: "busy" | "pinning", id: string, work: () => Promise<void>) {
  const { mark } = useBusyStore.getState();
  mark(which, id, true);
  try {
    await work();
  } finally {
    mark(which, id, false);
  }
}

function launchRequest(instance: InstanceDTO) {
  return instance.defaultAccountId
    ? { instanceId: instance.id, accountId: instance.defaultAccountId }
    : { instanceId: instance.id };
}

// Shows the instance's folder in the file manager; a failure is a toast.
export async function openInstanceDirectory(instance: InstanceDTO) {
  try {
    await backendCall("SettingsController", "OpenDirectory", instance.directory);
  } catch (err) {
    toastError(errorText(err));
  }
}

export function instanceActions(client: QueryClient, t: TFunction) {
  const refreshInstances = () => client.invalidateQueries({ queryKey: queryKeys.instances });

  const launchNow = async (instance: InstanceDTO) => {
    try {
      await backendCall("LaunchController", "LaunchInstance", launchRequest(instance));
      notify(t("started_instance", { name: instance.name }));
      await refreshInstances();
    } catch (err) {
      toastError(errorText(err));
    }
  };

  const play = (instance: InstanceDTO) =>
    whileBusy("busy", instance.id, async () => {
      let validation: LaunchValidationDTO;
      try {
        validation = await backendCall(
          "LaunchController",
          "ValidateLaunch",
          launchRequest(instance),
        );
      } catch (err) {
        toastError(errorText(err));
        return;
      }
      if (!validation.valid) {
        toastError(validation.issues.length ? validation.issues.join(". ") : t("instance_cannot_launch"));
        return;
      }
      if (validation.warnings.length) {
        useConfirmStore.getState().ask({
          title: t("launch_anyway"),
          message: validation.warnings.join("\n"),
          confirmLabel: t("play"),
          run: () => whileBusy("busy", instance.id, () => launchNow(instance)),
        });
        return;
      }
      await launchNow(instance);
    });

  const stop = (instance: InstanceDTO) =>
    whileBusy("busy", instance.id, async () => {
      try {
        await backendCall("LaunchController", "StopInstance", instance.id);
        notify(t("stop_signal_sent"));
        await refreshInstances();
      } catch (err) {
        toastError(errorText(err));
      }
    });

  const pin = (instance: InstanceDTO) =>
    whileBusy("pinning", instance.id, async () => {
      const pinned = !instance.isPinned;
      const flip = (value: boolean) =>
        client.setQueryData<InstanceDTO[]>(queryKeys.instances, (list) =>
          list?.map((i) => (i.id === instance.id ? { ...i, isPinned: value } : i)),
        );
      flip(pinned);
      try {
        await backendCall("InstanceController", "SetInstancePinned", instance.id, pinned);
      } catch (err) {
        flip(instance.isPinned);
        toastError(errorText(err));
      }
    });

  const deleteNow = (instance: InstanceDTO) =>
    whileBusy("busy", instance.id, async () => {
      try {
        await backendCall("InstanceController", "DeleteInstance", instance.id, true);
        const dialog = useLibraryStore.getState().dialog;
        if (dialog && "instanceId" in dialog && dialog.instanceId === instance.id) {
          useLibraryStore.getState().close();
        }
        notify(t("instance_deleted"));
        await refreshInstances();
      } catch (err) {
        toastError(errorText(err));
      }
    });

  // Asks first unless the settings say not to.
  const remove = (instance: InstanceDTO) => {
    const settings = client.getQueryData<SettingsDTO>(queryKeys.settings);
    if (settings && settings.confirmDeletion === false) return deleteNow(instance);
    useConfirmStore.getState().ask({
      title: t("delete_instance"),
      message: t("delete_instance_confirmation", { name: instance.name }),
      destructive: true,
      run: () => deleteNow(instance),
    });
    return Promise.resolve();
  };

  return { play, stop, pin, remove };
}

export function useInstanceActions() {
  const client = useQueryClient();
  const { t } = useTranslation();
  return useMemo(() => instanceActions(client, t), [client, t]);
}
