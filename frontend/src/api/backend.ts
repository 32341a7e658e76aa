// Calling the controllers from screens: failures are logged (with the
// controller and method) and passed on; the silent variant only passes
// them on.
import { frontendLogger } from "../log";
import { BackendUnavailableError, call, errorCode, errorText } from "../runtime";

export { errorCode, errorText };

async function invoke<T>(
  controller: string,
  method: string,
  args: unknown[],
  logFailure: boolean,
): Promise<T> {
  try {
    return await call<T>(controller, method, ...args);
  } catch (err) {
    if (err instanceof BackendUnavailableError) {
      frontendLogger.error("Backend call failed: backend unavailable", { controller, method });
    } else if (logFailure) {
      frontendLogger.error(errorText(err), { controller, method });
    }
    throw err;
  }
}

export function backendCall<T = unknown>(
  controller: string,
  method: string,
  ...args: unknown[]
): Promise<T> {
  return invoke<T>(controller, method, args, true);
}

// For calls whose failures are expected and handled quietly.
export function backendCallSilent<T = unknown>(
  controller: string,
  method: string,
  ...args: unknown[]
): Promise<T> {
  return invoke<T>(controller, method, args, false);
}
