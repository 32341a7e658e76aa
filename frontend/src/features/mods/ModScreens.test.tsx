// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { Route, Routes } from "react-router";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { byText, click, fakeBackend, instanceRecord, renderScreen, settle } = await import("../testkit");
const { ModBrowserPage, ModDetailsPage } = await import(".");
const { useToastStore } = await import("../../stores/toast");
const { frontendLogger } = await import("../../log");
const { EventHub } = await import("../../runtime");
const { createQueryClient, defaultModSearch, defaultModSearchQuery } = await import("../../api/queries");
import type { DownloadedModDTO, ModDetailsDTO, ModSummaryDTO } from "../../api/types";

const hub = new EventHub();
(globalThis as Record<string, unknown>).kestrune = { on: hub.on.bind(hub), platform: "linux" };

const instance = (id: string, name: string, gameVersionId: string) => instanceRecord(id, { name, gameVersionId });

function summary(id: string, extra: Partial<ModSummaryDTO> = {}): ModSummaryDTO {
  return {
    id,
    name: id,
    authorName: "author",
    summary: "",
    side: "both",
    gameVersions: ["1.21.5"],
    downloads: 1234,
    tags: [],
    isDownloaded: false,
    isInstalled: false,
    updateAvailable: false,
    ...extra,
  };
}

function details(id: string, extra: Partial<ModDetailsDTO> = {}): ModDetailsDTO {
  return {
    ...summary(id),
    description: "",
    screenshots: [],
    versions: [{ id: `${id}-r1`, version: "1.0.0", gameVersions: ["1.21.5"], releaseType: "stable", fileName: "a.zip", fileSize: 10 }],
    ...extra,
  };
}

function downloadedMod(modId: string, extra: Partial<DownloadedModDTO> = {}): DownloadedModDTO {
  return {
    modId,
    name: modId,
    authorName: "author",
    side: "both",
    versionId: `${modId}-r1`,
    downloadedVersion: "1.0.0",
    gameVersions: ["1.21.5"],
    tags: [],
    fileName: "a.zip",
    fileSize: 10,
    downloadedAt: "2026-01-01T00:00:00Z",
    installedInstances: [],
    updateAvailable: false,
    ...extra,
  };
}

const page = (items: ModSummaryDTO[], hasNext: boolean, pageNo = 1) => ({
  items,
  page: pageNo,
  pageSize: 24,
  totalItems: 30,
  totalPages: 2,
  hasNext,
});

function backend(overrides: Record<string, Record<string, unknown>> = {}) {
  return fakeBackend({
    InstanceController: { ListInstances: [instance("i1", "World", "1.21.5"), instance("i2", "Old", "1.18.0")] },
    GameVersionController: { ListInstalledVersions: [{ id: "1.21.5", name: "1.21.5" }] },
    SettingsController: { GetSettings: { confirmDeletion: true }, SelectModFiles: ["/a.zip", "/b.zip", "/c.zip"] },
    LauncherUpdateController: { OpenUrl: null },
    ...overrides,
    ModCatalogController: {
      SearchMods: (request: unknown) => {
        const { page: n } = request as { page: number };
        return n === 1 ? page([summary("alpha"), summary("beta")], true) : page([summary("gamma")], false, 2);
      },
      ListModTags: [{ name: "qol", count: 3 }],
      ListDownloadedMods: [],
      ListFavoriteModIDs: [],
      ListFavoriteMods: [],
      CheckModUpdates: () => [],
      GetMod: (id: unknown) => details(String(id)),
      ...overrides.ModCatalogController,
    },
  });
}

const routes = (
  <Routes>
    <Route path="/mods" element={<ModBrowserPage />} />
    <Route path="/mods/:modId" element={<ModDetailsPage />} />
  </Routes>
);

beforeEach(() => {
  useToastStore.getState().dismiss();
  vi.mocked(frontendLogger.warn).mockClear();
});
afterEach(() => {
  document.body.innerHTML = "";
});

test("browsing for an instance searches its series, compatible only, and loads the next page on demand", async () => {
  const fake = backend();
  const screen = await renderScreen(routes, { path: "/mods?instanceId=i1" });
  await settle();
  expect(fake.of("SearchMods").map((c) => c.args[0])).toEqual([
    expect.objectContaining({ gameVersion: "1.21.x", compatibleOnly: true, instanceId: "i1", page: 1, pageSize: 24 }),
  ]);
  expect(screen.element.querySelector('[data-testid="browsing-for"]')?.textContent).toContain("Browsing for World");
  await click(byText(screen.element, "button", "Load more"));
  expect(fake.of("SearchMods").map((c) => (c.args[0] as { page: number }).page)).toEqual([1, 2]);
  expect(screen.element.querySelectorAll('[data-testid="mod-card"]')).toHaveLength(3);
  expect(byText(screen.element, "button", "Load more")).toBeUndefined();
  screen.unmount();
});

test.each(["?sort=<script>&view=x", "?instanceId=../x", "?instanceId=unknown"])(
  "hostile arguments %s fall back to the defaults without an instance",
  async (search) => {
    const fake = backend();
    const screen = await renderScreen(routes, { path: `/mods${search}` });
    await settle();
    expect(fake.of("SearchMods").map((c) => c.args[0])).toEqual([{ ...defaultModSearch, page: 1 }]);
    expect(screen.element.querySelector('[data-testid="browsing-for"]')).toBeNull();
    expect(vi.mocked(frontendLogger.warn).mock.calls.length).toBe(search.includes("instanceId") ? 1 : 0);
    expect(vi.mocked(frontendLogger.error)).not.toHaveBeenCalled();
    screen.unmount();
  },
);

test("a failed later page keeps the loaded results above the error and its retry", async () => {
  backend({
    ModCatalogController: {
      SearchMods: (request: unknown) => {
        if ((request as { page: number }).page === 1) return page([summary("alpha")], true);
        throw new Error("MOD_CATALOG_UNAVAILABLE: the mod database did not answer");
      },
    },
  });
  const screen = await renderScreen(routes, { path: "/mods" });
  await settle();
  await click(byText(screen.element, "button", "Load more"));
  expect(screen.element.querySelectorAll('[data-testid="mod-card"]')).toHaveLength(1);
  expect(screen.element.textContent).toContain("Could not load mods");
  expect(screen.element.textContent).toContain("the mod database did not answer");
  expect(byText(screen.element, "button", "Retry")).toBeDefined();
  screen.unmount();
});

test("the first unfiltered visit reads the prefetched search", async () => {
  const fake = backend();
  const client = createQueryClient();
  await client.prefetchInfiniteQuery(defaultModSearchQuery);
  expect(fake.of("SearchMods")).toHaveLength(1);
  // The page under the shell's cache: rendered with the same client.
  const { act } = await import("react");
  const { QueryClientProvider } = await import("@tanstack/react-query");
  const { I18nextProvider } = await import("react-i18next");
  const { MemoryRouter } = await import("react-router");
  const { createI18n } = await import("../../i18n");
  const element = document.createElement("div");
  document.body.append(element);
  const root = (await import("react-dom/client")).createRoot(element);
  await act(async () => {
    root.render(
      <I18nextProvider i18n={createI18n()}>
        <QueryClientProvider client={client}>
          <MemoryRouter initialEntries={["/mods"]}>{routes}</MemoryRouter>
        </QueryClientProvider>
      </I18nextProvider>,
    );
  });
  await settle();
  expect(fake.of("SearchMods")).toHaveLength(1);
  expect(element.querySelectorAll('[data-testid="mod-card"]')).toHaveLength(2);
  act(() => root.unmount());
});

test("the layout toggle works while the storage throws", async () => {
  backend();
  const setItem = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
    throw new Error("quota");
  });
  const getItem = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
    throw new Error("denied");
  });
  const screen = await renderScreen(routes, { path: "/mods" });
  await settle();
  expect(screen.element.querySelector(".mod-results--grid")).not.toBeNull();
  await click(screen.element.querySelector('[aria-label="List"]'));
  expect(screen.element.querySelector(".mod-results--list")).not.toBeNull();
  setItem.mockRestore();
  getItem.mockRestore();
  screen.unmount();
});

test("the downloaded view: removal asks with the instance count, clean-up and upload toast their counts", async () => {
  const fake = backend({
    ModCatalogController: {
      ListDownloadedMods: [
        downloadedMod("shared", {
          installedInstances: [
            { instanceId: "i1", instanceName: "World", version: "1.0.0", enabled: true },
            { instanceId: "i2", instanceName: "Old", version: "1.0.0", enabled: true },
          ],
        }),
      ],
      CheckModUpdates: () => [downloadedMod("shared", { installedInstances: [
        { instanceId: "i1", instanceName: "World", version: "1.0.0", enabled: true },
        { instanceId: "i2", instanceName: "Old", version: "1.0.0", enabled: true },
      ] })],
      PreviewUnusedDownloadedMods: { removedCount: 0, freedBytes: 0 },
      UploadMods: { linked: [{ name: "a", version: "1", fileName: "a.zip", updateAvailable: false }], notMatched: [], skipped: ["/c.zip"], failed: [] },
    },
  });
  const screen = await renderScreen(routes, { path: "/mods?view=downloaded" });
  await settle();
  expect(fake.of("CheckModUpdates").map((c) => c.args)).toEqual([["shared"]]);
  const card = screen.element.querySelector('[data-testid="mod-card"]')!;
  await click(card.querySelector('[aria-label="Remove"]'));
  expect(document.querySelector('[role="dialog"]')?.textContent).toContain("“shared” is installed in 2 instances");
  await click(byText(document.body, "button", "Cancel"));
  await click(byText(screen.element, "button", "Remove unused downloads"));
  expect(useToastStore.getState().message).toBe("No unused downloads");
  expect(fake.of("RemoveUnusedDownloadedMods")).toHaveLength(0);
  await click(byText(screen.element, "button", "Add mod files"));
  expect(fake.of("UploadMods")[0].args).toEqual([["/a.zip", "/b.zip", "/c.zip"]]);
  expect(useToastStore.getState().message).toBe("1 mod linked to the mod database · 1 file skipped");
  screen.unmount();
});

test("a favourite the catalog lost shows as unavailable and can be removed", async () => {
  const fake = backend({
    ModCatalogController: { ListFavoriteModIDs: ["kept", "lost"], ListFavoriteMods: [summary("kept")], SetModFavorite: null },
  });
  const screen = await renderScreen(routes, { path: "/mods?view=favorites" });
  await settle();
  const lost = screen.element.querySelector('[data-testid="mod-card-unavailable"]')!;
  expect(lost.textContent).toContain("Unavailable");
  expect(lost.textContent).toContain("lost");
  await click(byText(lost as HTMLElement, "button", "Remove from favourites"));
  expect(fake.of("SetModFavorite")[0].args).toEqual(["lost", false]);
  screen.unmount();
});

test("two selected mods go to one batch with a line per mod, a failure with its error", async () => {
  const fake = backend({
    ModCatalogController: {
      DownloadModsBatch: [
        { modId: "alpha", versionId: "alpha-r1", result: { taskId: "t1", downloaded: downloadedMod("alpha"), installations: [{ instanceId: "i1", instanceName: "World", installed: true, message: "" }] } },
        { modId: "beta", versionId: "beta-r1", result: { taskId: "", downloaded: downloadedMod(""), installations: [] }, error: "DOWNLOAD_FAILED: the file did not arrive" },
      ],
    },
  });
  const screen = await renderScreen(routes, { path: "/mods" });
  await settle();
  for (const box of screen.element.querySelectorAll<HTMLInputElement>('[aria-label="Select mod"]')) await click(box);
  expect(screen.element.textContent).toContain("2 selected");
  await click(byText(screen.element, "button", "Add mods to an instance or create a new one"));
  const dialog = document.querySelector('[data-testid="batch-add-dialog"]')!;
  await click(byText(dialog as HTMLElement, "label", /World/)?.querySelector("input"));
  await click(byText(dialog as HTMLElement, "button", "Add to instance"));
  expect(fake.of("DownloadModsBatch")[0].args).toEqual([
    { instanceId: "i1", targets: [{ modId: "alpha", versionId: "alpha-r1" }, { modId: "beta", versionId: "beta-r1" }] },
  ]);
  const lines = [...document.querySelectorAll('[data-testid="batch-results"] li')].map((li) => li.textContent);
  expect(lines).toEqual(["alpha: Mod installed", "beta: the file did not arrive"]);
  screen.unmount();
});

test("create a new instance opens the create dialog on the mods route", async () => {
  backend();
  const screen = await renderScreen(routes, { path: "/mods" });
  await settle();
  await click(screen.element.querySelector('[aria-label="Select mod"]'));
  await click(byText(screen.element, "button", "Add mods to an instance or create a new one"));
  await click(byText(document.body, "button", "Create a new instance"));
  const create = document.querySelector<HTMLElement>('[data-testid="create-instance-dialog"]');
  expect(create).not.toBeNull();
  await click(byText(create!, "button", "Cancel"));
  expect(document.querySelector('[data-testid="batch-add-dialog"]')).not.toBeNull();
  screen.unmount();
});

const progress = (taskId: string, modId: string, phase: string, value: number) =>
  hub.emit("mods:task-progress", { taskId, modId, phase, downloadedBytes: value * 100, totalBytes: 100, progress: value, message: "" });

function indicatorWidth() {
  const indicator = document.querySelector<HTMLElement>('[data-testid="mod-task"] .progress__indicator');
  return indicator?.style.transform;
}

test("the install dialog follows its own task and cancels it when closed mid-task", async () => {
  let finish: (value: unknown) => void = () => {};
  const fake = backend({
    ModCatalogController: {
      DownloadMod: () => new Promise((resolve) => (finish = resolve)),
      CancelModTask: () => {
        throw new Error("OPERATION_NOT_FOUND: Mod task not found");
      },
    },
  });
  const screen = await renderScreen(routes, { path: "/mods/alpha?instanceId=i1" });
  await settle();
  await click(byText(screen.element, "button", "Download"));
  const dialog = document.querySelector<HTMLElement>('[data-testid="mod-install-dialog"]')!;
  await click(byText(dialog, "button", "Download and install"));
  expect(fake.of("DownloadMod")[0].args).toEqual([
    { modId: "alpha", versionId: "alpha-r1", instanceIds: ["i1"], downloadOnly: false, allowIncompatible: false },
  ]);
  expect(indicatorWidth()).toBe("translateX(-95%)");
  await settle(1);
  progress("t-other", "beta", "downloading", 0.8);
  await settle(1);
  expect(indicatorWidth()).toBe("translateX(-95%)");
  progress("t1", "alpha", "downloading", 0.5);
  await settle(1);
  expect(indicatorWidth()).toBe("translateX(-50%)");
  progress("t2", "alpha", "downloading", 0.9);
  await settle(1);
  expect(indicatorWidth()).toBe("translateX(-50%)");
  await click(byText(dialog, "button", "Cancel"));
  expect(fake.of("CancelModTask").map((c) => c.args)).toEqual([["t1"]]);
  expect(document.querySelector('[data-testid="mod-install-dialog"]')).toBeNull();
  finish({ taskId: "t1", downloaded: downloadedMod("alpha"), installations: [] });
  await settle();
  screen.unmount();
});

test("closing after the task completed cancels nothing; the details toast the task's end", async () => {
  const fake = backend({
    ModCatalogController: {
      DownloadMod: () => {
        progress("t1", "alpha", "complete", 1);
        return { taskId: "t1", downloaded: downloadedMod("alpha"), installations: [{ instanceId: "i1", instanceName: "World", installed: true, message: "" }] };
      },
      CancelModTask: null,
    },
  });
  const screen = await renderScreen(routes, { path: "/mods/alpha?instanceId=i1" });
  await settle();
  await click(byText(screen.element, "button", "Download"));
  await click(byText(document.body, "button", "Download and install"));
  expect(useToastStore.getState().message).toBe("Done");
  await click(byText(document.body, "button", "Done"));
  expect(fake.of("CancelModTask")).toHaveLength(0);
  screen.unmount();
});

test("an incompatible instance is warned about first, and the request then allows it", async () => {
  const fake = backend({
    ModCatalogController: {
      DownloadMod: { taskId: "t1", downloaded: downloadedMod("alpha"), installations: [] },
    },
  });
  const screen = await renderScreen(routes, { path: "/mods/alpha?instanceId=i2" });
  await settle();
  await click(byText(screen.element, "button", "Download"));
  await click(byText(document.body, "button", "Download and install"));
  expect(fake.of("DownloadMod")).toHaveLength(0);
  expect(document.body.textContent).toContain("This mod does not list your game version");
  const confirm = [...document.querySelectorAll<HTMLElement>('[role="dialog"] button')].filter((b) => b.textContent === "Download and install").at(-1);
  await click(confirm);
  expect(fake.of("DownloadMod")[0].args[0]).toMatchObject({ instanceIds: ["i2"], allowIncompatible: true });
  screen.unmount();
});

const hostileName = "<img src=x onerror=alert(1)>";
const hostileDescription = [
  "Intro <script>alert(1)</script>",
  '<img src=x onerror="alert(2)">',
  '<iframe src="https://example.org"></iframe>',
  "<style>body{display:none}</style>",
  '<form action="https://example.org"><input name=a></form>',
  "[bad](javascript:alert(1)) [data](data:text/html,hi) [good](https://example.org/page)",
].join("\n\n");

test("a hostile mod shows its names as text, its description sanitised, and links ask first", async () => {
  const fake = backend({
    ModCatalogController: {
      GetMod: details("evil", {
        name: hostileName,
        authorName: "<script>alert(1)</script>",
        description: hostileDescription,
        websiteUrl: "javascript:alert(1)",
        sourceUrl: "https://example.org/source",
      }),
    },
  });
  const screen = await renderScreen(routes, { path: "/mods/evil" });
  await settle(10);
  const root = screen.element;
  expect(root.querySelector("h1")?.textContent).toBe(hostileName);
  expect(root.textContent).toContain("by <script>alert(1)</script>");
  const description = root.querySelector(".markdown")!;
  expect(description.querySelector("script, iframe, style, form")).toBeNull();
  const attributes = [...description.querySelectorAll("*")].flatMap((el) => [...el.attributes].map((a) => `${a.name}=${a.value}`));
  expect(attributes.filter((a) => /^on|javascript:|data:/i.test(a))).toEqual([]);
  expect(byText(root, "button", "Website")).toBeUndefined();
  await click(byText(description as HTMLElement, "a", "good"));
  const ask = document.querySelector('[role="dialog"]')!;
  expect(ask.textContent).toContain("Open this link in your browser?");
  expect(ask.textContent).toContain("https://example.org/page");
  await click(byText(ask as HTMLElement, "button", "Open"));
  expect(fake.of("OpenUrl").map((c) => c.args)).toEqual([["https://example.org/page"]]);
  await click(byText(root, "button", "Source code"));
  await click(byText(document.body, "button", "Open"));
  expect(fake.of("OpenUrl").map((c) => c.args[0])).toEqual(["https://example.org/page", "https://example.org/source"]);
  screen.unmount();
});

test("screenshots wrap round and follow the arrow keys", async () => {
  backend({
    ModCatalogController: {
      GetMod: details("pics", {
        screenshots: [
          { url: "https://img.example/1.png", caption: "one" },
          { url: "http://img.example/plain.png", caption: "refused" },
          { url: "https://img.example/2.png", caption: "two" },
        ],
      }),
    },
  });
  const screen = await renderScreen(routes, { path: "/mods/pics" });
  await settle();
  const viewer = screen.element.querySelector<HTMLElement>('[data-testid="screenshots"]')!;
  const caption = () => viewer.querySelector("figcaption")?.textContent;
  expect(caption()).toBe("one");
  await click(viewer.querySelector('[aria-label="Previous screenshot"]'));
  expect(caption()).toBe("two");
  const { act } = await import("react");
  await act(async () => {
    viewer.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
  });
  expect(caption()).toBe("one");
  screen.unmount();
});

test.each([
  ["MOD_NOT_FOUND: mod not found", "Mod not found"],
  ["MOD_CATALOG_UNAVAILABLE: offline", "Could not load the mod"],
])("details failing with %s show %s", async (error, shown) => {
  backend({
    ModCatalogController: {
      GetMod: () => {
        throw new Error(error);
      },
    },
  });
  const screen = await renderScreen(routes, { path: "/mods/x" });
  await settle();
  expect(screen.element.textContent).toContain(shown);
  screen.unmount();
});

test("typing waits for the last key before it searches", async () => {
  const fake = backend();
  const screen = await renderScreen(routes, { path: "/mods" });
  await settle();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  try {
    const field = screen.element.querySelector<HTMLInputElement>('input[type="search"]')!;
    const { act } = await import("react");
    for (const text of ["s", "st", "sto", "ston", "stone"]) {
      await act(async () => {
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
        field.dispatchEvent(new Event("input", { bubbles: true }));
      });
      await act(async () => {
        vi.advanceTimersByTime(100);
      });
    }
    await act(async () => {
      vi.advanceTimersByTime(400);
    });
  } finally {
    vi.useRealTimers();
  }
  await settle();
  expect(fake.of("SearchMods").map((c) => (c.args[0] as { text: string }).text)).toEqual(["", "stone"]);
  screen.unmount();
});

