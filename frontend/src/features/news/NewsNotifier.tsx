// Puts a notification in the bell whenever the cached feed reports new
// articles; its action opens the news.
import { useQuery } from "@tanstack/react-query";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";

import { newsQuery } from "../../api/queries";
import { useNotificationStore } from "../../stores/notifications";
import { newsNotice, type NewsFeed } from "./news";

export function NewsNotifier() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const feed = useQuery({ ...newsQuery, throwOnError: false }).data as NewsFeed | undefined;
  useEffect(() => {
    const notice = newsNotice(feed, t);
    if (!notice) return;
    useNotificationStore.getState().addNotification({
      ...notice,
      type: "info",
      action: { label: t("view_news"), run: () => void navigate("/news") },
    });
  }, [feed, t, navigate]);
  return null;
}
