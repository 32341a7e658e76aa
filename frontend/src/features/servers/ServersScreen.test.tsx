// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { byText, click, fakeBackend, renderScreen, settle, typeInto } = await import("../testkit");
const { ServersScreen } = await import("./ServersScreen");
const { useToastStore } = await import("../../stores/toast");
import type { FavoriteServerDTO, PublicServerDTO, SaveFavoriteServerRequest } from "../../runtime/protocol";

function server(i: number, extra: Partial<PublicServerDTO> = {}): PublicServerDTO {
  return {
    id: `s${i}`,
    url: "",
    name: `Server ${i}`,
    address: `s${i}.example:42420`,
    description: `Description ${i}`,
    fullDescription: "",
    descriptionHtml: "",
    imageUrl: "",
    bannerUrl: "",
    gameVersion: "1.21.0",
    players: 100 - i,
    maxPlayers: 100,
    modCount: 0,
    location: "",
    languages: null,
    operator: "",
    operatorUrl: "",
    modified: false,
    requiresWhitelist: false,
    accessRestricted: false,
    joinable: true,
    mods: null,
    ...extra,
  };
}

const instance = (id: string, name: string) => ({ id, name });

// A favourite-server controller that keeps what it is given.
function favoritesController(initial: FavoriteServerDTO[] = []) {
  let favorites = [...initial];
  let next = 1;
  return {
    ListFavoriteServers: () => favorites,
    SaveFavoriteServer: (request: SaveFavoriteServerRequest) => {
      const saved = { ...request, id: request.id || `f${next++}` };
      favorites = [...favorites.filter((f) => f.id !== saved.id), saved];
      return saved;
    },
    DeleteFavoriteServer: (id: string) => {
      favorites = favorites.filter((f) => f.id !== id);
    },
  };
}

const rows = (root: ParentNode) => [...root.querySelectorAll('[data-testid="public-server"]')];
const joinDialog = () => document.querySelector('[data-testid="join-server-dialog"]');

beforeEach(() => {
  useToastStore.getState().dismiss();
});

afterEach(() => {
  document.body.innerHTML = "";
});

describe("servers", () => {
  test("60 rows and 60 more; a search narrows them and reset brings them back", async () => {
    fakeBackend({
      ServerController: { ListPublicServers: Array.from({ length: 70 }, (_, i) => server(i)), ...favoritesController() },
      InstanceController: { ListInstances: [] },
    });
    const { element } = await renderScreen(<ServersScreen />, { path: "/servers" });
    await settle();
    expect(rows(element)).toHaveLength(60);
    await click(byText(element, "button", "Load more"));
    expect(rows(element)).toHaveLength(70);
    expect(byText(element, "button", "Load more")).toBeUndefined();

    await typeInto(element.querySelector('input[type="search"]'), "description 6");
    expect(rows(element).map((r) => r.querySelector('[data-testid="server-name"]')?.textContent)).toEqual([
      "Server 6",
      ...Array.from({ length: 10 }, (_, i) => `Server ${60 + i}`),
    ]);
    await click(byText(element, "button", "Reset"));
    expect(rows(element)).toHaveLength(60);
  });

  test("without instances the join says so and cannot start", async () => {
    const backend = fakeBackend({
      ServerController: { ListPublicServers: [server(1, { accessRestricted: true })], ...favoritesController() },
      InstanceController: { ListInstances: [] },
      LaunchController: { LaunchServer: {} },
    });
    const { element } = await renderScreen(<ServersScreen />, { path: "/servers" });
    await settle();
    await click(byText(element, "button", "Join in game"));
    const dialog = joinDialog()!;
    expect(dialog.textContent).toContain("Create an instance before joining a server.");
    expect(dialog.textContent).toContain("Enter the password in the game.");
    expect(byText(dialog, "button", "Join in game")?.hasAttribute("disabled")).toBe(true);
    expect(backend.of("LaunchServer")).toEqual([]);
  });

  test("a server without an address starts its instance and saves no favourite", async () => {
    const backend = fakeBackend({
      ServerController: { ListPublicServers: [server(1, { address: "" })], ...favoritesController() },
      InstanceController: { ListInstances: [instance("w1", "Winter")] },
      LaunchController: { LaunchInstance: {}, LaunchServer: {} },
    });
    const { element } = await renderScreen(<ServersScreen />, { path: "/servers" });
    await settle();
    await click(byText(element, "button", "Join in game"));
    await click(byText(joinDialog()!, "button", "Join in game"));
    expect(backend.of("LaunchInstance").map((c) => c.args)).toEqual([[{ instanceId: "w1" }]]);
    expect(backend.of("LaunchServer")).toEqual([]);
    expect(backend.of("SaveFavoriteServer")).toEqual([]);
    expect(useToastStore.getState().message).toBe("Joining the server");
  });

  test("a failed launch keeps the dialog, toasts the error and saves nothing", async () => {
    const backend = fakeBackend({
      ServerController: { ListPublicServers: [server(1)], ...favoritesController() },
      InstanceController: { ListInstances: [instance("w1", "Winter")] },
      LaunchController: {
        LaunchServer: () => {
          throw new Error("INSTANCE_ALREADY_RUNNING: The instance is already running");
        },
      },
    });
    const { element } = await renderScreen(<ServersScreen />, { path: "/servers" });
    await settle();
    await click(byText(element, "button", "Join in game"));
    await click(byText(joinDialog()!, "button", "Join in game"));
    expect(joinDialog()).not.toBeNull();
    expect(useToastStore.getState()).toMatchObject({ type: "error", message: "The instance is already running" });
    expect(backend.of("SaveFavoriteServer")).toEqual([]);
  });

  test("a favourite's instance is preselected, and one that is gone reads as missing", async () => {
    fakeBackend({
      ServerController: {
        ListPublicServers: [server(1)],
        ...favoritesController([
          { id: "f1", name: "Server 1", address: "S1.example:42420 ", instanceId: "w2" },
          { id: "f2", name: "Old", address: "old.example", instanceId: "gone" },
        ]),
      },
      InstanceController: { ListInstances: [instance("w1", "Winter"), instance("w2", "Spring")] },
    });
    const { element } = await renderScreen(<ServersScreen />, { path: "/servers" });
    await settle();
    await click(byText(element, "button", "Join in game"));
    expect(joinDialog()?.querySelector("select")?.value).toBe("w2");
    expect(joinDialog()?.textContent).toContain("Using Spring");
    await click(byText(joinDialog()!, "button", "Cancel"));

    await click(byText(element, '[role="tab"]', "Favourites 2"));
    const favorites = [...element.querySelectorAll('[data-testid="favorite-server"]')].map((r) => r.textContent);
    expect(favorites[0]).toContain("Linked instance: Spring");
    expect(favorites[1]).toContain("The linked instance no longer exists");
  });

  test("the details read the server again and show its description as text, its markup nowhere", async () => {
    const hostile = server(1, { name: "<script>x</script>", description: "<script>d</script>", languages: null, mods: null });
    const backend = fakeBackend({
      ServerController: {
        ListPublicServers: [hostile],
        GetPublicServer: { ...hostile, description: "", fullDescription: "Plain words", descriptionHtml: "<img src=x onerror=alert(1)>" },
        ...favoritesController(),
      },
      InstanceController: { ListInstances: [] },
    });
    const { element } = await renderScreen(<ServersScreen />, { path: "/servers" });
    await settle();
    await click(byText(element, "button", "View details"));
    const details = document.querySelector('[data-testid="server-details"]')!;
    expect(backend.of("GetPublicServer").map((c) => c.args)).toEqual([["s1"]]);
    expect(details.querySelector('[data-testid="server-description"]')?.textContent).toBe("<script>d</script>");
    expect(details.querySelector('[data-testid="server-full-description"]')?.textContent).toBe("Plain words");
    expect(details.textContent).toContain("No linked instance");
    expect(document.querySelector("img, script")).toBeNull();
  });
});
