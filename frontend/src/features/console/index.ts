// The log console, loaded on demand: import this module lazily only, so the
// terminal stays out of the main script.
export { default as LogConsole } from "./LogConsole";
