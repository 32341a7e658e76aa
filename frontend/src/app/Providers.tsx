import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import * as Tooltip from "@radix-ui/react-tooltip";
import type { i18n as I18n } from "i18next";
import { StrictMode } from "react";
import { I18nextProvider } from "react-i18next";
import { HashRouter } from "react-router";

import { AppShell } from "./AppShell";
import { ErrorBoundary } from "./ErrorBoundary";

// Outermost first: the strict wrapper, the server-state cache, the tooltip
// provider, the hash router, the error boundary and the shell.
export function Providers({ client, i18n }: { client: QueryClient; i18n: I18n }) {
  return (
    <StrictMode>
      <I18nextProvider i18n={i18n}>
        <QueryClientProvider client={client}>
          <Tooltip.Provider delayDuration={300}>
            <HashRouter>
              <ErrorBoundary>
                <AppShell />
              </ErrorBoundary>
            </HashRouter>
          </Tooltip.Provider>
        </QueryClientProvider>
      </I18nextProvider>
    </StrictMode>
  );
}
