import { lazyPart } from "../../ui/lazyPart";

export const ServersScreen = lazyPart(() => import("./ServersScreen").then((m) => m.ServersScreen));
