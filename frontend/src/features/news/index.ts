export { NewsNotifier } from "./NewsNotifier";
export { NewsScreen } from "./NewsScreen";
