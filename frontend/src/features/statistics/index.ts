import { lazyPart } from "../../ui/lazyPart";

export const StatisticsScreen = lazyPart(() => import("./StatisticsScreen").then((m) => m.StatisticsScreen));
