import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { App } from "./App";
import { startRuntime } from "./runtime";
import "./styles.css";

const root = createRoot(document.getElementById("root")!);

startRuntime()
  .catch((err: unknown) => console.error("backend connection failed", err))
  .finally(() =>
    root.render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
