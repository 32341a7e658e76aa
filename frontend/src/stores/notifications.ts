// The bell's notifications, newest first, for the life of the page.
import { create } from "zustand";

export type NotificationType = "info" | "success" | "warning" | "error";

export interface AppNotification {
  id: string;
  type: NotificationType;
  title: string;
  message: string;
  action?: { label: string; run: () => void };
  metadata?: Record<string, unknown>;
  createdAt: string;
  read: boolean;
}

export type NewNotification = Omit<AppNotification, "createdAt" | "read"> &
  Partial<Pick<AppNotification, "createdAt" | "read">>;

interface NotificationState {
  notifications: AppNotification[];
  // Replaces an entry with the same id (keeping when it came and whether
  // it was read) and puts it first.
  addNotification: (notification: NewNotification) => void;
  removeNotification: (id: string) => void;
  markRead: (id: string) => void;
  markAllRead: () => void;
}

export const useNotificationStore = create<NotificationState>((set) => ({
  notifications: [],
  addNotification: (n) =>
    set((state) => {
      const previous = state.notifications.find((x) => x.id === n.id);
      const entry: AppNotification = {
        ...n,
        createdAt: previous?.createdAt ?? n.createdAt ?? new Date().toISOString(),
        read: previous?.read ?? n.read ?? false,
      };
      return { notifications: [entry, ...state.notifications.filter((x) => x.id !== n.id)] };
    }),
  removeNotification: (id) =>
    set((state) => ({ notifications: state.notifications.filter((x) => x.id !== id) })),
  markRead: (id) =>
    set((state) => ({
      notifications: state.notifications.map((x) => (x.id === id ? { ...x, read: true } : x)),
    })),
  markAllRead: () =>
    set((state) => ({ notifications: state.notifications.map((x) => ({ ...x, read: true })) })),
}));

export function unreadCount(notifications: AppNotification[]): number {
  return notifications.filter((n) => !n.read).length;
}

// The bell's badge: more than 99 reads "99+".
export function badgeText(count: number): string {
  return count > 99 ? "99+" : String(count);
}
