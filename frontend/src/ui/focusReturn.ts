// Where focus goes when a dialog closes: back to the control that opened
// it. A dialog that replaced another (the add dialog's choice opening the
// create dialog) hands it to where the first one was opened from.

// Each open dialog's opener, by the dialog's element.
const dialogOpeners = new WeakMap<Element, HTMLElement | null>();
// For a control inside a dialog: that dialog's opener, for when the
// control is gone with its dialog.
const enclosingOpeners = new WeakMap<HTMLElement, HTMLElement | null>();

// The control a dialog opening now was opened from: the focused element,
// or for an item of a menu (which closes with it) the menu's button.
export function focusOrigin(): HTMLElement | null {
  if (typeof document === "undefined") return null;
  const active = document.activeElement;
  if (!(active instanceof HTMLElement) || active === document.body) return null;
  const menu = active.closest('[role="menu"]');
  const trigger = menu && document.getElementById(menu.getAttribute("aria-labelledby") ?? "");
  if (trigger) return trigger;
  const dialog = active.closest('[role="dialog"]');
  if (dialog && dialogOpeners.has(dialog)) enclosingOpeners.set(active, dialogOpeners.get(dialog) ?? null);
  return active;
}

// Records `opener` as the opener of the dialog element `dialog`.
export function rememberOpener(dialog: Element, opener: HTMLElement | null): void {
  dialogOpeners.set(dialog, opener);
}

// Focuses `opener`, or the first of its dialogs' openers still on the
// page; nothing while another dialog that does not hold it is open.
export function returnFocus(opener: HTMLElement | null): void {
  let target = opener;
  while (target && !target.isConnected) target = enclosingOpeners.get(target) ?? null;
  if (!target) return;
  const open = [...document.querySelectorAll('[role="dialog"], [role="alertdialog"]')];
  if (open.length > 0 && !open.some((dialog) => dialog.contains(target))) return;
  target.focus();
}
