// Calling the controllers from screens: failures are logged (with the
// controller and method) and passed on; the silent variant only passes
// them on.
import { pageText } from "../i18n";
import { frontendLogger } from "../log";
import {
  BackendUnavailableError,
  call,
  errorCode,
  errorText,
  MethodUnavailableError,
  type Args,
  type ControllerName,
  type MethodName,
  type Result,
} from "../runtime";

export { errorCode, errorText };

async function invoke<C extends ControllerName, M extends MethodName<C>>(
  controller: C,
  method: M,
  args: Args<C, M>,
  logFailure: boolean,
): Promise<Result<C, M>> {
  try {
    return await call(controller, method, ...args);
  } catch (err) {
    if (err instanceof MethodUnavailableError) {
      frontendLogger.error("Backend call failed: backend unavailable", { controller, method });
      // The user is in the application: what is missing is this part.
      throw new Error(pageText("part_unavailable"));
    }
    if (err instanceof BackendUnavailableError) {
      frontendLogger.error("Backend call failed: backend unavailable", { controller, method });
    } else if (logFailure) {
      frontendLogger.error(errorText(err), { controller, method });
    }
    throw err;
  }
}

// Every call names a method of the page protocol and is checked against its
// signature.
export function backendCall<C extends ControllerName, M extends MethodName<C>>(
  controller: C,
  method: M,
  ...args: Args<C, M>
): Promise<Result<C, M>> {
  return invoke(controller, method, args, true);
}

// For calls whose failures are expected and handled quietly.
export function backendCallSilent<C extends ControllerName, M extends MethodName<C>>(
  controller: C,
  method: M,
  ...args: Args<C, M>
): Promise<Result<C, M>> {
  return invoke(controller, method, args, false);
}

// Opens an address in the default browser; the launcher refuses anything
// but absolute http and https addresses.
export function openInBrowser(address: string): Promise<void> {
  return backendCall("LauncherUpdateController", "OpenUrl", address);
}
