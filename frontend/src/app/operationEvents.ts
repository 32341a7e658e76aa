// How operation events change the cached operation list.
import type { QueryClient } from "@tanstack/react-query";

import { queryKeys } from "../api/queries";
import type { OperationDTO } from "../api/types";

export const operationUpdateEvents = [
  "operation:created",
  "operation:updated",
  "operation:progress",
  "operation:completed",
  "operation:failed",
] as const;

// The payload merged into the operation with its id (the payload's fields
// win), or put first when the list does not hold it yet.
export function mergeOperation(
  list: OperationDTO[] | undefined,
  payload: Partial<OperationDTO> & { id: string },
): OperationDTO[] {
  const current = list ?? [];
  const index = current.findIndex((op) => op.id === payload.id);
  if (index < 0) return [payload as OperationDTO, ...current];
  const next = current.slice();
  next[index] = { ...current[index], ...payload };
  return next;
}

export function removeOperation(list: OperationDTO[] | undefined, id: string): OperationDTO[] | undefined {
  if (!list || !list.some((op) => op.id === id)) return list;
  return list.filter((op) => op.id !== id);
}

function hasId(payload: unknown): payload is Partial<OperationDTO> & { id: string } {
  return typeof payload === "object" && payload !== null && typeof (payload as { id?: unknown }).id === "string";
}

export function applyOperationEvent(client: QueryClient, event: string, payload: unknown): void {
  if (!hasId(payload)) return;
  if (event === "operation:removed") {
    const list = client.getQueryData<OperationDTO[]>(queryKeys.operations);
    const next = removeOperation(list, payload.id);
    if (next !== list) client.setQueryData(queryKeys.operations, next);
    return;
  }
  client.setQueryData<OperationDTO[]>(queryKeys.operations, (list) => mergeOperation(list, payload));
}

export function anyRunning(list: OperationDTO[] | undefined): boolean {
  return (list ?? []).some((op) => op.status === "running");
}
