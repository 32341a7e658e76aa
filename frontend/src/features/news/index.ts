import { lazyPart } from "../../ui/lazyPart";

export { NewsNotifier } from "./NewsNotifier";
export const NewsScreen = lazyPart(() => import("./NewsScreen").then((m) => m.NewsScreen));
