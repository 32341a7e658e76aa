export { environmentText, parseEnvironment } from "./form";
export { InstanceDetailsDialog } from "./InstanceDetailsDialog";
export { RecoveryDialog } from "./RecoveryDialog";
