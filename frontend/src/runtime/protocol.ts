// The page protocol: every bound controller's methods with their argument
// and result records, and every backend event with its payload. The names
// are the backend's own; `call` and `on` accept nothing else.

export interface AppInfo {
  name: string;
  shortName: string;
  version: string;
  unofficial: boolean;
}

// An operation record: optional values are left out when absent.
export interface Operation {
  id: string;
  type: string;
  resourceId?: string;
  title: string;
  titleKey?: string;
  titleParams?: Record<string, string>;
  status: "queued" | "running" | "completed" | "failed" | "cancelled";
  progress: number;
  currentBytes: number;
  totalBytes: number;
  bytesPerSecond: number;
  errorCode?: string;
  errorMessage?: string;
  createdAt: string;
  startedAt?: string;
  finishedAt?: string;
}

// Controller name -> method name -> signature.
export interface Controllers {
  AppController: {
    AppInfo(): AppInfo;
  };
}

// Event name -> payload.
export interface Events {
  "logs:append": string;
  "navigation:mouse": -1 | 1;
  "operation:created": Operation;
  "operation:updated": Operation;
  "operation:progress": Operation;
  "operation:completed": Operation;
  "operation:failed": Operation;
  "operation:removed": { id: string };
}

export type ControllerName = keyof Controllers;
export type MethodName<C extends ControllerName> = keyof Controllers[C] & string;
type Signature<C extends ControllerName, M extends MethodName<C>> = Controllers[C][M] extends (
  ...args: infer A
) => infer R
  ? { args: A; result: R }
  : never;
export type Args<C extends ControllerName, M extends MethodName<C>> = Signature<C, M>["args"];
export type Result<C extends ControllerName, M extends MethodName<C>> = Signature<C, M>["result"];
export type EventName = keyof Events;
