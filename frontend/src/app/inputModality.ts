// The document says whether the user works with the keyboard or a pointer,
// so that focus rings show only for the keyboard.
const quietKeys = new Set(["Alt", "Control", "Meta", "Shift"]);

export function installInputModality(root: HTMLElement = document.documentElement): () => void {
  root.dataset.inputModality = "keyboard";
  const pointer = () => {
    root.dataset.inputModality = "pointer";
  };
  const key = (event: KeyboardEvent) => {
    if (!quietKeys.has(event.key)) root.dataset.inputModality = "keyboard";
  };
  window.addEventListener("pointerdown", pointer, true);
  window.addEventListener("keydown", key, true);
  return () => {
    window.removeEventListener("pointerdown", pointer, true);
    window.removeEventListener("keydown", key, true);
  };
}
