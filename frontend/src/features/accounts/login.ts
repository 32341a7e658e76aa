// The sign-in dialog's rules: which e-mail addresses are tried, what a
// one-time code may hold, and the text for each answer of the account
// service.
import type { LoginResultDTO } from "../../runtime/protocol";

// A run of characters that are neither blanks nor "@", "@", another such
// run, "." and a third; the address is trimmed first.
const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export function isValidEmail(email: string): boolean {
  return emailPattern.test(email.trim());
}

export const maxCodeLength = 16;

// What a code field keeps of typed or pasted text: its digits, at most 16.
export function filterCode(text: string): string {
  return text.replace(/[^0-9]/g, "").slice(0, maxCodeLength);
}

const statusKeys: Record<string, string> = {
  invalid_credentials: "auth_invalid_credentials",
  ip_changed: "auth_ip_blocked",
  temporarily_blocked: "auth_rate_limited",
  network_error: "auth_network_error",
  server_error: "auth_service_unavailable",
  invalid_response: "auth_unexpected_response",
};

// The translation key for an answer that neither signed in nor asked for
// a code; unknown statuses read as an unknown error. At the code step the
// e-mail and password were taken already: refused credentials there mean
// the code.
export function loginFailureKey(status: LoginResultDTO["status"] | string, step: "credentials" | "code"): string {
  if (step === "code" && status === "invalid_credentials") return "auth_invalid_code";
  return statusKeys[status] ?? "auth_unknown_error";
}
