// Combo boxes: `input[role=combobox]` with `aria-controls` naming a `[role=listbox]` of `[role=option]`s.
// The list is open while the input has the focus. The arrow keys move the highlighted option
// (`aria-selected="true"`), Enter clicks it (the first when none is highlighted), typing drops the
// highlight. Pressing an option leaves the focus in the input.
import { elementOf } from "./dom";

function listOf(input: Element): HTMLElement | null {
  return input.ownerDocument.getElementById(input.getAttribute("aria-controls") ?? "");
}

function comboOf(target: EventTarget | null): HTMLInputElement | null {
  const element = elementOf(target);
  return element?.matches("input[role=combobox]") ? (element as HTMLInputElement) : null;
}

function optionsOf(list: Element): HTMLElement[] {
  return Array.from(list.querySelectorAll<HTMLElement>("[role=option]")).filter((option) => !option.hidden && option.getAttribute("aria-disabled") !== "true");
}

function highlight(input: HTMLInputElement, list: Element, option: HTMLElement | null): void {
  for (const other of list.querySelectorAll("[role=option][aria-selected=true]")) other.setAttribute("aria-selected", "false");
  if (option) {
    option.setAttribute("aria-selected", "true");
    option.scrollIntoView?.({ block: "nearest" });
    if (option.id) input.setAttribute("aria-activedescendant", option.id);
  } else input.removeAttribute("aria-activedescendant");
}

function setOpen(input: HTMLInputElement, open: boolean): void {
  const list = listOf(input);
  if (list) list.hidden = !open;
  input.setAttribute("aria-expanded", String(open));
}

function onComboKey(input: HTMLInputElement, key: string): boolean {
  const list = listOf(input);
  if (!list) return false;
  const options = optionsOf(list);
  const at = options.findIndex((option) => option.getAttribute("aria-selected") === "true");
  if (key === "ArrowDown" || key === "ArrowUp") {
    const next = key === "ArrowDown" ? Math.min(at + 1, options.length - 1) : Math.max(at - 1, 0);
    highlight(input, list, options[next] ?? null);
    return true;
  }
  if (key === "Enter") {
    const chosen = options[at] ?? options[0];
    chosen?.click();
    return chosen !== undefined;
  }
  return false;
}

export function installComboBoxes(document: Document): () => void {
  const onFocusIn = (event: FocusEvent) => {
    const input = comboOf(event.target);
    if (input) setOpen(input, true);
  };
  const onFocusOut = (event: FocusEvent) => {
    const input = comboOf(event.target);
    if (input) setOpen(input, false);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const input = comboOf(event.target);
    if (!input || event.defaultPrevented || event.isComposing || event.altKey || event.ctrlKey || event.metaKey) return;
    if (onComboKey(input, event.key)) event.preventDefault();
  };
  const onInput = (event: Event) => {
    const input = comboOf(event.target);
    const list = input && listOf(input);
    if (input && list) highlight(input, list, null);
  };
  // Pressing an option must not move the focus out of the input (that would close the list).
  const onMouseDown = (event: MouseEvent) => {
    const option = elementOf(event.target)?.closest("[role=listbox] [role=option]");
    const list = option?.closest("[role=listbox]");
    const controlled = Array.from(document.querySelectorAll("input[role=combobox]")).some((input) => list && input.getAttribute("aria-controls") === list.id);
    if (controlled) event.preventDefault();
  };
  document.addEventListener("focusin", onFocusIn);
  document.addEventListener("focusout", onFocusOut);
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("input", onInput);
  document.addEventListener("mousedown", onMouseDown);
  return () => {
    document.removeEventListener("focusin", onFocusIn);
    document.removeEventListener("focusout", onFocusOut);
    document.removeEventListener("keydown", onKeyDown);
    document.removeEventListener("input", onInput);
    document.removeEventListener("mousedown", onMouseDown);
  };
}
