import { useQuery } from "@tanstack/react-query";
import {
  Activity,
  BarChart3,
  Layers,
  LibraryBig,
  MessagesSquare,
  Newspaper,
  Puzzle,
  Server,
} from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { NavLink } from "react-router";

import { newsQuery, operationsQuery } from "../api/queries";
import { AccountSwitcher } from "./AccountSwitcher";
import { openCommunity } from "./community";
import { anyRunning } from "./operationEvents";

interface NavItem {
  to: string;
  label: string;
  icon: ReactNode;
}

const items: NavItem[] = [
  { to: "/library", label: "library", icon: <LibraryBig size={18} /> },
  { to: "/mods", label: "mods", icon: <Puzzle size={18} /> },
  { to: "/versions", label: "game_versions", icon: <Layers size={18} /> },
  { to: "/servers", label: "servers", icon: <Server size={18} /> },
  { to: "/news", label: "news", icon: <Newspaper size={18} /> },
  { to: "/operations", label: "operations", icon: <Activity size={18} /> },
  { to: "/statistics", label: "statistics", icon: <BarChart3 size={18} /> },
];

export function Sidebar() {
  const { t } = useTranslation();
  const operations = useQuery(operationsQuery);
  const news = useQuery({ ...newsQuery, throwOnError: false });
  const running = anyRunning(operations.data);
  const unread = (news.data?.unreadCount ?? 0) > 0;
  return (
    <aside className="sidebar">
      <div className="sidebar__brand">
        <img src="/icon.svg" alt="" width={32} height={32} />
        <div className="sidebar__brand-text">
          <span className="sidebar__brand-name">Kestrune</span>
          <span className="sidebar__brand-sub">{t("launcher_uppercase")}</span>
        </div>
      </div>
      <nav className="sidebar__nav">
        {items.map((item) => (
          <NavLink key={item.to} to={item.to} className="sidebar__link">
            <span aria-hidden className="sidebar__icon">
              {item.icon}
            </span>
            <span className="sidebar__label">{t(item.label)}</span>
            {item.to === "/operations" && running && (
              <span className="sidebar__dot" data-testid="operations-dot" aria-label={t("active_operations")} />
            )}
            {item.to === "/news" && unread && <span className="sidebar__dot" aria-label={t("unread_news")} />}
          </NavLink>
        ))}
      </nav>
      <div className="sidebar__footer">
        <AccountSwitcher />
        <button type="button" className="sidebar__community" onClick={() => void openCommunity()}>
          <MessagesSquare size={16} aria-hidden />
          <span className="sidebar__label">{t("official_kestrune_discord")}</span>
        </button>
      </div>
    </aside>
  );
}
