export { VersionsScreen } from "./VersionsScreen";
