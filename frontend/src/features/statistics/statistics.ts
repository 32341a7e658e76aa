// The statistics screen's reading of play sessions: which instance each
// belongs to, as far as the instance list tells.
import type { InstanceDTO, PlaySessionDTO } from "../../api/types";

export type InstanceLabel = { kind: "name"; text: string } | { kind: "removed" } | { kind: "unknown"; id: string };

// Without a loaded instance list nothing can be said to be removed; the id
// is shown instead.
export function instanceLabel(instanceId: string, instances: readonly InstanceDTO[] | undefined): InstanceLabel {
  if (!instances) return { kind: "unknown", id: instanceId };
  const found = instances.find((i) => i.id === instanceId);
  return found ? { kind: "name", text: found.name } : { kind: "removed" };
}

export function sessionRows(sessions: readonly PlaySessionDTO[], instances: readonly InstanceDTO[] | undefined) {
  return sessions.map((session) => ({ session, instance: instanceLabel(session.instanceId, instances) }));
}
