import * as Menu from "@radix-ui/react-dropdown-menu";
import { type KeyboardEvent, type PointerEvent, type ReactNode, useRef, useState } from "react";

// A drop-down menu whose Radix parts exist only while it is open: a closed
// Radix menu costs about half a megabyte of the page's memory, which a grid
// of cards would pay once per card. Closed, it is a plain button that opens
// on the same presses as the Radix trigger; open, the same button becomes
// the Radix trigger, so the menu anchors, labels and dismisses as usual.
// The button is a new element on each switch, so this component keeps
// focus where the Radix menu would have left it.
export function LazyMenu({
  label,
  icon,
  disabled = false,
  triggerClassName,
  contentClassName,
  children,
}: {
  label: string;
  icon: ReactNode;
  disabled?: boolean;
  triggerClassName?: string;
  contentClassName?: string;
  children: ReactNode;
}) {
  const [isOpen, setOpen] = useState(false);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const focusFirstItem = useRef(false);
  // Radix leaves focus alone when the menu closed because the user pressed
  // or focused something else; the trigger gets it back otherwise.
  const interactedOutside = useRef(false);

  const open = (byKeyboard: boolean) => {
    interactedOutside.current = false;
    focusFirstItem.current = byKeyboard;
    setOpen(true);
  };
  const openOnPointer = (event: PointerEvent) => {
    if (disabled || event.button !== 0 || event.ctrlKey) return;
    event.preventDefault(); // keeps focus off the trigger, as Radix does
    open(false);
  };
  const openOnKey = (event: KeyboardEvent) => {
    if (disabled || !["Enter", " ", "ArrowDown"].includes(event.key)) return;
    event.preventDefault();
    open(true);
  };

  const trigger = (
    <button
      ref={triggerRef}
      type="button"
      className={triggerClassName}
      aria-label={label}
      aria-haspopup="menu"
      aria-expanded={isOpen}
      disabled={disabled}
      onPointerDown={isOpen ? undefined : openOnPointer}
      onKeyDown={isOpen ? undefined : openOnKey}
    >
      {icon}
    </button>
  );
  if (!isOpen) return trigger;

  return (
    <Menu.Root open modal={false} onOpenChange={setOpen}>
      <Menu.Trigger asChild disabled={disabled}>
        {trigger}
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content
          className={contentClassName}
          align="end"
          sideOffset={6}
          // The menu's root mounts after the key press, so it cannot know a
          // keyboard opened it and would focus only the menu itself.
          onFocus={(event) => {
            if (!focusFirstItem.current || event.target !== event.currentTarget) return;
            focusFirstItem.current = false;
            event.currentTarget.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
          }}
          onInteractOutside={(event) => {
            if (!triggerRef.current?.contains(event.target as Node)) interactedOutside.current = true;
          }}
          // Runs after the menu unmounted, when the closed button is in place.
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            if (!interactedOutside.current) triggerRef.current?.focus();
          }}
        >
          {children}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
