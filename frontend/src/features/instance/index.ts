import { lazyPart } from "../../ui/lazyPart";

export { environmentText, parseEnvironment } from "./form";
export const InstanceDetailsDialog = lazyPart(() => import("./InstanceDetailsDialog").then((m) => m.InstanceDetailsDialog));
export const RecoveryDialog = lazyPart(() => import("./RecoveryDialog").then((m) => m.RecoveryDialog));
