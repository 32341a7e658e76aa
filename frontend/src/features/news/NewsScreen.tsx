// The official news: five articles at a time; the shown ones are marked
// seen, and "refresh" asks the feeds again.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ExternalLink, RefreshCw } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, backendCallSilent, errorText } from "../../api/backend";
import { newsQuery, queryKeys } from "../../api/queries";
import { formatDate } from "../../i18n/format";
import { frontendLogger } from "../../log";
import { toastError } from "../../stores/toast";
import { useBusyAction } from "../../ui/busyAction";
import { Button } from "../../ui/Button";
import { EmptyState } from "../../ui/EmptyState";
import { PageHeader } from "../../ui/PageHeader";
import { usePagedList } from "../../ui/paging";
import { afterSeen, categoryLabel, newsPageSize, type NewsFeed, type NewsItem } from "./news";

function Article({ item }: { item: NewsItem }) {
  const { t, i18n } = useTranslation();
  const open = async () => {
    try {
      await backendCall("NewsController", "OpenArticle", item.url);
    } catch (err) {
      toastError(errorText(err));
    }
  };
  return (
    <li className="panel news-article" data-testid="news-article">
      <p className="panel__meta">
        <span>{categoryLabel(item.category, t)}</span> · <time dateTime={item.publishedAt}>{formatDate(item.publishedAt, i18n.language)}</time>
      </p>
      <h2 className="panel__title" data-testid="news-title">
        {item.title}
      </h2>
      <p>{item.summary}</p>
      <div>
        <Button
          size="sm"
          icon={<ExternalLink size={14} aria-hidden />}
          aria-label={`${t("read_more_article")}: ${item.title}`}
          onClick={() => void open()}
        >
          {t("read_more")}
        </Button>
      </div>
    </li>
  );
}

// The shown articles are marked seen (quietly) whenever the shown set
// changes.
function useMarkSeen(ids: string[]) {
  const client = useQueryClient();
  const key = ids.join("\n");
  useEffect(() => {
    if (!key) return;
    const seen = key.split("\n");
    backendCallSilent("NewsController", "MarkSeen", seen)
      .then(() => client.setQueryData<NewsFeed>(queryKeys.news, (feed) => (feed ? afterSeen(feed, seen) : feed)))
      .catch((err: unknown) => frontendLogger.warn(errorText(err), { source: "news-mark-seen" }));
  }, [key, client]);
}

export function NewsScreen() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const result = useQuery(newsQuery);
  const feed = result.data as NewsFeed | undefined;
  const items = feed?.items ?? [];
  const { busy: refreshing, run } = useBusyAction(toastError);
  const { shown, hasMore, showMore } = usePagedList(items, newsPageSize);
  useMarkSeen(shown.map((item) => item.id));

  const refresh = () =>
    run(async () => {
      const fresh = await backendCall("NewsController", "Sync", true);
      client.setQueryData(queryKeys.news, fresh);
    });

  let body;
  if (result.isPending) {
    body = <p className="panel__meta">{t("loading_news")}</p>;
  } else if (!feed) {
    body = (
      <EmptyState
        title={t("unable_to_load_news")}
        description={t("news_unavailable_description")}
        action={<Button onClick={() => void result.refetch()}>{t("retry")}</Button>}
      />
    );
  } else if (items.length === 0) {
    body = <EmptyState title={t("no_news")} />;
  } else {
    body = (
      <>
        {feed.refreshFailed && (
          <p className="note note--warning" role="status">
            <strong>{t("could_not_refresh_news")}</strong> {t("showing_cached_news")}
          </p>
        )}
        <ul className="plain-list account-list">
          {shown.map((item) => (
            <Article key={item.id} item={item} />
          ))}
        </ul>
        {hasMore && <Button onClick={showMore}>{t("load_more")}</Button>}
      </>
    );
  }

  return (
    <>
      <PageHeader
        eyebrow={t("official_vintage_story")}
        title={t("news")}
        description={t("news_description")}
        actions={
          <Button icon={<RefreshCw size={16} aria-hidden />} busy={refreshing} onClick={() => void refresh()}>
            {t("refresh")}
          </Button>
        }
      />
      <div className="screen-stack">{body}</div>
    </>
  );
}
