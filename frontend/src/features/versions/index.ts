import { lazyPart } from "../../ui/lazyPart";

export const VersionsScreen = lazyPart(() => import("./VersionsScreen").then((m) => m.VersionsScreen));
