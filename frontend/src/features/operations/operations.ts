// The operations screen's reading of operation records: which are still
// active, how far they are, and the title each shows.
import type { OperationDTO } from "../../api/types";

export function isActive(op: Pick<OperationDTO, "status">): boolean {
  return op.status === "queued" || op.status === "running";
}

export function splitOperations(list: readonly OperationDTO[]): { active: OperationDTO[]; finished: OperationDTO[] } {
  const active: OperationDTO[] = [];
  const finished: OperationDTO[] = [];
  for (const op of list) (isActive(op) ? active : finished).push(op);
  return { active, finished };
}

// Whole percent of a progress between 0 and 1; anything outside is clamped.
export function percent(progress: number): number {
  if (!Number.isFinite(progress) || progress <= 0) return 0;
  return Math.round(Math.min(progress, 1) * 100);
}

export function sizesKnown(op: Pick<OperationDTO, "totalBytes">): boolean {
  return Number.isFinite(op.totalBytes) && op.totalBytes > 0;
}

export interface Translator {
  t: (key: string, params?: Record<string, unknown>) => string;
  exists: (key: string) => boolean;
}

// The title key is translated with its parameters when it is one of the
// operation titles the catalog knows; otherwise, and without a key, the
// plain title.
export function operationTitle(op: Pick<OperationDTO, "title" | "titleKey" | "titleParams">, { t, exists }: Translator): string {
  const key = op.titleKey;
  if (key && key.startsWith("operation_") && exists(key)) return t(key, { ...op.titleParams });
  return op.title;
}
