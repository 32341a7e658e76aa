import { describe, expect, test } from "vitest";

import { afterSeen, categoryLabel, type NewsItem } from "./news";

const item = (id: string) => ({ id, title: id, url: "", summary: "", publishedAt: "", category: "news" }) as NewsItem;
const t = (key: string) => `t:${key}`;

describe("categoryLabel", () => {
  test.each([
    ["news", "t:news_category_news"],
    ["Release", "t:news_category_release"],
    ["development", "t:news_category_development"],
    ["modding", "modding"],
  ])("%s", (category, label) => {
    expect(categoryLabel(category, t)).toBe(label);
  });
});

describe("afterSeen", () => {
  test.each([
    ["every article seen", ["a", "b"], 0],
    ["more seen than cached", ["a", "b", "c"], 0],
    ["one left unseen", ["a"], 2],
    ["nothing seen", [], 2],
  ])("%s", (_name, seen, unread) => {
    expect(afterSeen({ items: [item("a"), item("b")], unreadCount: 2 }, seen).unreadCount).toBe(unread);
  });
});
