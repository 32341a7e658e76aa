import * as Menu from "@radix-ui/react-dropdown-menu";
import { Bell } from "lucide-react";
import { useTranslation } from "react-i18next";

import { badgeText, unreadCount, useNotificationStore } from "../stores/notifications";

export function NotificationBell() {
  const { t } = useTranslation();
  const { notifications, markRead, markAllRead } = useNotificationStore();
  const unread = unreadCount(notifications);
  return (
    // Not modal: the rest of the page stays reachable, as with a native menu.
    <Menu.Root modal={false}>
      <Menu.Trigger className="icon-button" aria-label={t("notifications")}>
        <Bell size={18} aria-hidden />
        {unread > 0 && (
          <span className="icon-button__badge" aria-label={t("unread_notifications", { count: unread })}>
            {badgeText(unread)}
          </span>
        )}
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu menu--wide" align="end" sideOffset={6}>
          <Menu.Label className="menu__label">{t("notifications")}</Menu.Label>
          {notifications.length === 0 && <p className="menu__empty">{t("no_notifications")}</p>}
          {notifications.map((n) => (
            <Menu.Item
              key={n.id}
              className={`menu__item notification notification--${n.type}${n.read ? "" : " notification--unread"}`}
              onSelect={() => {
                markRead(n.id);
                n.action?.run();
              }}
            >
              <span className="notification__title">{n.title}</span>
              <span className="notification__message">{n.message}</span>
              {n.action && <span className="notification__action">{n.action.label}</span>}
            </Menu.Item>
          ))}
          {unread > 0 && (
            <>
              <Menu.Separator className="menu__separator" />
              <Menu.Item className="menu__item" onSelect={markAllRead}>
                {t("mark_all_read")}
              </Menu.Item>
            </>
          )}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
