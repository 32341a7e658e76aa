import { lazyPart } from "../../ui/lazyPart";

export const UpdateDialog = lazyPart(() => import("./UpdateDialog").then((m) => m.UpdateDialog));
