export { OperationsScreen } from "./OperationsScreen";
