import { lazy } from "react";

// The log console, loaded on demand: its script, which holds the terminal,
// stays out of the main script until the console first renders.
export const LogConsole = lazy(() => import("./LogConsole"));
