import { describe, expect, test } from "vitest";

import { afterSeen, categoryLabel, newsNotice, type NewsItem } from "./news";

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

describe("newsNotice", () => {
  const tr = (key: string, params?: Record<string, unknown>) => (params ? `${key}:${String(params.count)}` : key);
  test.each([
    ["no feed", undefined, null],
    ["nothing new", { items: [item("a")], newItems: [] }, null],
    ["one new article", { newItems: [item("a")] }, { id: "news:a", title: "news_notification_title", message: "a" }],
    ["several", { newItems: [item("b"), item("c")] }, { id: "news:b", title: "news_notification_title", message: "news_notification_count:2" }],
  ])("%s", (_name, feed, notice) => {
    expect(newsNotice(feed, tr)).toEqual(notice);
  });
});
