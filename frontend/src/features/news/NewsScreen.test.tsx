// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { byText, click, fakeBackend, renderScreen, settle } = await import("../testkit");
const { NewsScreen } = await import("./NewsScreen");
const { frontendLogger } = await import("../../log");
const { useToastStore } = await import("../../stores/toast");
const { queryKeys } = await import("../../api/queries");
import type { NewsFeed, NewsItem } from "./news";

const hostile = "<img src=x onerror=alert(1)>";

function item(i: number): NewsItem {
  return {
    id: `n${i}`,
    title: i === 0 ? hostile : `Article ${i}`,
    url: `https://www.vintagestory.at/blog/${i}`,
    summary: `Summary ${i}`,
    publishedAt: "2026-12-01T10:00:00Z",
    category: i % 2 ? "release" : "news",
  };
}

const feed = (count: number, extra: Partial<NewsFeed> = {}): NewsFeed => ({
  items: Array.from({ length: count }, (_, i) => item(i)),
  newItems: [],
  fetchedAt: "2026-12-31T10:00:00Z",
  unreadCount: count,
  refreshFailed: false,
  ...extra,
});

const titles = (root: ParentNode) => [...root.querySelectorAll('[data-testid="news-title"]')].map((e) => e.textContent);

beforeEach(() => {
  useToastStore.getState().dismiss();
  vi.mocked(frontendLogger.warn).mockClear();
});

afterEach(() => {
  document.body.innerHTML = "";
});

describe("news", () => {
  test("five articles and five more; the shown ones are marked seen and the unread count goes", async () => {
    const backend = fakeBackend({ NewsController: { Sync: feed(8), MarkSeen: null, OpenArticle: null } });
    const { element, client } = await renderScreen(<NewsScreen />, { path: "/news" });
    await settle();
    expect(titles(element)).toEqual([hostile, "Article 1", "Article 2", "Article 3", "Article 4"]);
    expect(element.querySelector("img")).toBeNull();
    expect(backend.of("MarkSeen").map((c) => c.args)).toEqual([[["n0", "n1", "n2", "n3", "n4"]]]);
    expect(client.getQueryData<NewsFeed>(queryKeys.news)?.unreadCount).toBe(8);

    await click(byText(element, "button", "Load more"));
    expect(titles(element)).toHaveLength(8);
    expect(byText(element, "button", "Load more")).toBeUndefined();
    expect(backend.of("MarkSeen").at(-1)?.args[0]).toHaveLength(8);
    expect(client.getQueryData<NewsFeed>(queryKeys.news)?.unreadCount).toBe(0);

    await click(element.querySelector('button[aria-label="Read the whole article: Article 1"]'));
    expect(backend.of("OpenArticle").map((c) => c.args)).toEqual([["https://www.vintagestory.at/blog/1"]]);
  });

  test("a failed mark is logged, not shown", async () => {
    fakeBackend({
      NewsController: {
        Sync: feed(2),
        MarkSeen: () => {
          throw new Error("DATABASE: locked");
        },
      },
    });
    await renderScreen(<NewsScreen />, { path: "/news" });
    await settle();
    expect(frontendLogger.warn).toHaveBeenCalledWith("locked", { source: "news-mark-seen" });
    expect(useToastStore.getState().message).toBeUndefined();
  });

  test("a stale feed says so; refresh asks again and replaces it", async () => {
    const backend = fakeBackend({
      NewsController: {
        Sync: (force: unknown) => (force ? feed(1) : feed(2, { refreshFailed: true })),
        MarkSeen: null,
      },
    });
    const { element } = await renderScreen(<NewsScreen />, { path: "/news" });
    await settle();
    expect(element.textContent).toContain("Could not refresh the news");
    await click(byText(element, "button", "Refresh"));
    expect(backend.of("Sync").map((c) => c.args)).toEqual([[false], [true]]);
    expect(titles(element)).toEqual([hostile]);
    expect(element.textContent).not.toContain("Could not refresh the news");
  });

  test("no feed at all offers a retry", async () => {
    fakeBackend({
      NewsController: {
        Sync: () => {
          throw new Error("NETWORK: offline");
        },
      },
    });
    const { element } = await renderScreen(<NewsScreen />, { path: "/news" });
    await settle();
    expect(element.textContent).toContain("Unable to load news");
    expect(byText(element, "button", "Retry")).toBeDefined();
  });
});
