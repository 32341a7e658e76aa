import { Component, type ErrorInfo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { cutForLog, frontendLogger, logAttrs } from "../log";
import { useAppStore } from "../stores/app";
import { Button } from "../ui/Button";

function RenderFailure({ text }: { text: string }) {
  const { t } = useTranslation();
  return (
    <main className="render-failure" role="alert">
      <h1>{t("frontend_error")}</h1>
      <p>{text}</p>
      <Button variant="primary" onClick={() => window.location.reload()}>
        {t("reload_launcher")}
      </Button>
    </main>
  );
}

interface State {
  text: string | null;
}

// A rendering error replaces the screen with a plain report and a reload.
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { text: null };

  static getDerivedStateFromError(error: unknown): State {
    return { text: error instanceof Error ? error.message : String(error) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const message = error instanceof Error && error.message ? error.message : "The interface failed to render";
    useAppStore.getState().setFatalError(message);
    frontendLogger.error(
      message,
      logAttrs({
        stack: error instanceof Error && error.stack ? cutForLog(error.stack) : undefined,
        componentStack: info.componentStack ? cutForLog(info.componentStack) : undefined,
      }),
    );
  }

  render() {
    if (this.state.text !== null) return <RenderFailure text={this.state.text} />;
    return this.props.children;
  }
}
