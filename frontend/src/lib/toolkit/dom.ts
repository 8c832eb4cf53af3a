// Small questions about elements that every behaviour asks.

// Dispatches a widget event: bubbling, with its detail record.
export function emit(target: EventTarget, name: string, detail?: unknown): boolean {
  return target.dispatchEvent(new CustomEvent(name, { bubbles: true, cancelable: true, detail }));
}

// The element an event started at (a text node's parent), or null.
export function elementOf(target: EventTarget | null): Element | null {
  if (!target || !(target as Node).nodeType) return null;
  const node = target as Node;
  return node.nodeType === 1 ? (node as Element) : node.parentElement;
}

const formFieldSelector = "input, textarea, select";

export function isFormField(element: Element | null): element is HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement {
  return !!element && element.matches(formFieldSelector);
}

// Fields that take typed text (an input of a text-like type, a text area or a select).
const clickedInputTypes = new Set(["button", "submit", "reset", "checkbox", "radio", "file", "color", "range", "image"]);
export function takesText(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLInputElement) return !clickedInputTypes.has(element.type);
  return element.matches("textarea, select") || isEditable(element);
}

export function isEditable(element: Element | null): boolean {
  return !!element && ((element as HTMLElement).isContentEditable || element.closest("[contenteditable]:not([contenteditable=false])") !== null);
}

// Controls that keep their own presses: rows and tips leave these alone.
export const controlSelector = "a, button, input, select, textarea, label, summary, [role=menuitem], [contenteditable]";

export function isEnabled(element: Element): boolean {
  return !element.matches(":disabled") && element.getAttribute("aria-disabled") !== "true";
}

type visibilityCheck = (options?: { visibilityProperty?: boolean; checkVisibilityCSS?: boolean }) => boolean;

// Shown on the page: rendered and not made invisible (a screen kept alive while another shows is laid out
// but invisible and inert) when the engine can tell, else at least not inside a hidden or inert subtree.
export function isVisible(element: Element): boolean {
  if (!element.isConnected) return false;
  if (element.closest("[inert]") !== null) return false;
  const check = (element as Element & { checkVisibility?: visibilityCheck }).checkVisibility;
  if (typeof check === "function") return check.call(element, { visibilityProperty: true, checkVisibilityCSS: true });
  return element.closest("[hidden]") === null;
}

// The element with the focus, looking into open shadow roots.
export function focused(document: Document): Element | null {
  let active = document.activeElement;
  while (active?.shadowRoot?.activeElement) active = active.shadowRoot.activeElement;
  return active === document.body ? null : active;
}

// Collapsed runs of white space, trimmed.
export function squeeze(text: string): string {
  return text.replace(/\s+/g, " ").trim();
}

// The text a user sees in an element (the rendered text where the engine has one).
export function visibleText(element: HTMLElement): string {
  const rendered = element.innerText;
  return typeof rendered === "string" ? rendered : (element.textContent ?? "");
}

// The keyboard modifiers of an event, for events the toolkit sends on its behalf.
export function modifiersOf(event: KeyboardEvent | MouseEvent): Pick<MouseEventInit, "ctrlKey" | "shiftKey" | "altKey" | "metaKey"> {
  return { ctrlKey: event.ctrlKey, shiftKey: event.shiftKey, altKey: event.altKey, metaKey: event.metaKey };
}

// The open popover that holds `element` (menus mark theirs `data-open` as well), or null.
export function openPopoverOf(element: Element | null): Element | null {
  const popover = element?.closest("[popover]") ?? null;
  if (!popover) return null;
  if (popover.hasAttribute("data-open")) return popover;
  try {
    return popover.matches(":popover-open") ? popover : null;
  } catch {
    return null;
  }
}

// Any open popover of the page.
export function openPopover(document: Document): Element | null {
  try {
    return document.querySelector("[popover][data-open]") ?? document.querySelector(":popover-open");
  } catch {
    return null;
  }
}

// Puts `run` in order directly before `next` in `parent`, moving only the elements not already there:
// rows drawn by hand keep their place when the rows around them stay.
export function placeRun(parent: Element, run: readonly Element[], next: Element): void {
  let following = next;
  for (let at = run.length - 1; at >= 0; at--) {
    const element = run[at];
    if (element.parentNode !== parent || element.nextElementSibling !== following) parent.insertBefore(element, following);
    following = element;
  }
}
