// How the page starts: error handlers first, then the log line, the root
// element, the input modality, the backend link and the render.
import { createRoot } from "react-dom/client";

import { createQueryClient } from "../api/queries";
import { createI18n } from "../i18n";
import { frontendLogger } from "../log";
import { startRuntime } from "../runtime";
import { installGlobalErrorHandlers } from "./errorHandlers";
import { installInputModality } from "./inputModality";
import { Providers } from "./Providers";

export async function bootstrap(): Promise<void> {
  installGlobalErrorHandlers();
  // Sent once the backend link stands: the logger waits for it.
  const connected = startRuntime().catch((err: unknown) => {
    console.error("backend connection failed", err);
  });
  frontendLogger.info("Frontend bootstrap started");
  const element = document.getElementById("root");
  if (!element) throw new Error("The application root element was not found.");
  await connected;
  installInputModality();
  const i18n = createI18n();
  document.documentElement.lang = i18n.language;
  createRoot(element).render(<Providers client={createQueryClient()} i18n={i18n} />);
}
