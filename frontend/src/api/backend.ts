// Calling the controllers from screens: failures are logged (with the
// controller and method) and passed on; the silent variant only passes
// them on.
import { frontendLogger } from "../log";
import {
  BackendUnavailableError,
  call,
  errorCode,
  errorText,
  type Args,
  type ControllerName,
  type MethodName,
  type Result,
} from "../runtime";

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

// Methods of the page protocol are checked against their signatures.
export function backendCall<C extends ControllerName, M extends MethodName<C>>(
  controller: C,
  method: M,
  ...args: Args<C, M>
): Promise<Result<C, M>>;
export function backendCall<T = unknown>(controller: string, method: string, ...args: unknown[]): Promise<T>;
export function backendCall(controller: string, method: string, ...args: unknown[]): Promise<unknown> {
  return invoke(controller, method, args, true);
}

// For calls whose failures are expected and handled quietly.
export function backendCallSilent<C extends ControllerName, M extends MethodName<C>>(
  controller: C,
  method: M,
  ...args: Args<C, M>
): Promise<Result<C, M>>;
export function backendCallSilent<T = unknown>(controller: string, method: string, ...args: unknown[]): Promise<T>;
export function backendCallSilent(controller: string, method: string, ...args: unknown[]): Promise<unknown> {
  return invoke(controller, method, args, false);
}
