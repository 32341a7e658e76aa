import { useEffect, useState } from "react";

import { call, errorText, type AppInfo } from "./runtime";

export function App() {
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [error, setError] = useState("");

  useEffect(() => {
    call("AppController", "AppInfo").then(setInfo, (err: unknown) =>
      setError(errorText(err)),
    );
  }, []);

  return (
    <main className="app">
      <img className="app__icon" src="/icon.svg" alt="" width={72} height={72} />
      {info ? (
        <section aria-label="About">
          <h1 data-testid="app-name">{info.name}</h1>
          <p data-testid="app-short-name">{info.shortName}</p>
          <p data-testid="app-version">Version {info.version}</p>
        </section>
      ) : error ? (
        <p role="alert">{error}</p>
      ) : (
        <p>Loading…</p>
      )}
    </main>
  );
}
