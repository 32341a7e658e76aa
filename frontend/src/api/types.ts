// The records the screens read: those of the page protocol.
export type * from "../runtime/records";
