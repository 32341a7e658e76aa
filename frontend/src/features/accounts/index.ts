import { lazyPart } from "../../ui/lazyPart";

export const AccountsScreen = lazyPart(() => import("./AccountsScreen").then((m) => m.AccountsScreen));
