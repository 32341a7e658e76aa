// The news screen's reading of the cached feed: its articles, their
// category labels, and the unread count once articles have been seen.
import type { NewsFeedDTO, NewsItemDTO } from "../../api/types";

export type NewsItem = NewsItemDTO;

// Every field optional: the screen reads a feed missing any of them.
export type NewsFeed = Partial<NewsFeedDTO>;

export const newsPageSize = 5;

const categoryKeys: Record<string, string> = {
  news: "news_category_news",
  release: "news_category_release",
  development: "news_category_development",
};

// Unknown categories show as the feed names them.
export function categoryLabel(category: string, t: (key: string) => string): string {
  const key = categoryKeys[category.toLowerCase()];
  return key ? t(key) : category;
}

// The feed after the shown ids were marked seen: nothing is unread once
// every cached article was among them; otherwise the count stays, since
// the page cannot tell which of the rest were unread.
export function afterSeen(feed: NewsFeed, seenIds: readonly string[]): NewsFeed {
  const seen = new Set(seenIds);
  const everySeen = (feed.items ?? []).every((item) => seen.has(item.id));
  return everySeen ? { ...feed, unreadCount: 0 } : feed;
}

export interface NewsNotice {
  id: string;
  title: string;
  message: string;
}

// What the bell shows when the feed reports new articles: keyed by the
// first new article, its title for one, the count for several.
export function newsNotice(feed: NewsFeed | undefined, t: (key: string, params?: Record<string, unknown>) => string): NewsNotice | null {
  const fresh = feed?.newItems ?? [];
  if (fresh.length === 0) return null;
  return {
    id: `news:${fresh[0].id}`,
    title: t("news_notification_title"),
    message: fresh.length === 1 ? fresh[0].title : t("news_notification_count", { count: fresh.length }),
  };
}
