import { lazyPart } from "../../ui/lazyPart";

export const OperationsScreen = lazyPart(() => import("./OperationsScreen").then((m) => m.OperationsScreen));
