// Facet rows (`tr[data-facet]` in a `[data-facet-card]`), each picked "in", "out" or neither
// (`data-state`). Presses, drags, right clicks, Space and Enter ask for a new pick with a `facet` event on
// the row; the screen applies it. The card's search box hides the rows whose first text does not hold
// the typed text.
import { controlSelector, elementOf, emit } from "./dom";

export type facetState = "in" | "out" | null;

const facetRow = "[data-facet-card] tr[data-facet]";

function stateOf(row: Element): facetState {
  const state = row.getAttribute("data-state");
  return state === "in" || state === "out" ? state : null;
}

// Asks for `state` when it would change the row.
function ask(row: Element, state: facetState): void {
  if (stateOf(row) !== state) emit(row, "facet", { state });
}

function rowOf(target: EventTarget | null): HTMLElement | null {
  const element = elementOf(target);
  const row = element?.closest(facetRow) as HTMLElement | null;
  if (!row || row.hidden) return null;
  const control = element!.closest(controlSelector);
  return control && row.contains(control) ? null : row;
}

// A left press (or Space, Enter) picks in, or takes an "in" row back to neither.
function pressed(row: Element): facetState {
  return stateOf(row) === "in" ? null : "in";
}

export function firstText(row: HTMLTableRowElement): string {
  return (row.cells[0]?.textContent ?? "").trim();
}

// Shows only the rows whose first text contains the box's text, without regard to case.
export function filterCard(card: Element): void {
  const box = card.querySelector<HTMLInputElement>("input[type=search]");
  const text = (box?.value ?? "").toLowerCase();
  for (const row of card.querySelectorAll<HTMLTableRowElement>("tr[data-facet]")) {
    const shown = text === "" || firstText(row).toLowerCase().includes(text);
    if (row.hidden === shown) row.hidden = !shown;
  }
}

export function installFacets(document: Document): () => void {
  // While the button is held after a press, rows passed over ask for the same pick.
  let dragging: { card: Element; state: facetState; passed: Set<Element> } | null = null;

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    const row = rowOf(event.target);
    if (!row) return;
    const state = pressed(row);
    dragging = { card: row.closest("[data-facet-card]")!, state, passed: new Set([row]) };
    ask(row, state);
  };

  const onMouseDown = (event: MouseEvent) => {
    if (!dragging || event.button !== 0) return;
    // Dragging over rows is not selecting their text; the row still takes the focus.
    event.preventDefault();
    const row = rowOf(event.target);
    if (row?.hasAttribute("tabindex")) row.focus({ preventScroll: true });
  };

  const onPointerMove = (event: PointerEvent) => {
    if (!dragging) return;
    if ((event.buttons & 1) === 0) return void (dragging = null);
    const under = document.elementFromPoint ? document.elementFromPoint(event.clientX, event.clientY) : elementOf(event.target);
    const row = rowOf(under);
    if (!row || dragging.passed.has(row) || row.closest("[data-facet-card]") !== dragging.card) return;
    dragging.passed.add(row);
    ask(row, dragging.state);
  };

  const onPointerUp = () => void (dragging = null);

  const onContextMenu = (event: MouseEvent) => {
    const row = rowOf(event.target);
    if (!row) return;
    event.preventDefault();
    ask(row, stateOf(row) === "out" ? null : "out");
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.defaultPrevented || (event.key !== " " && event.key !== "Enter")) return;
    if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
    const row = rowOf(event.target);
    if (!row || row !== event.target) return;
    event.preventDefault();
    ask(row, pressed(row));
  };

  const onInput = (event: Event) => {
    const box = elementOf(event.target);
    const card = box?.matches("input[type=search]") ? box.closest("[data-facet-card]") : null;
    if (card) filterCard(card);
  };

  // Rows drawn again after a search keep following the box.
  const observer = new MutationObserver((records) => {
    const cards = new Set<Element>();
    for (const record of records) {
      const card = elementOf(record.target)?.closest("[data-facet-card]");
      if (card && record.addedNodes.length > 0) cards.add(card);
    }
    cards.forEach(filterCard);
  });
  observer.observe(document, { childList: true, subtree: true });

  document.addEventListener("pointerdown", onPointerDown);
  document.addEventListener("mousedown", onMouseDown);
  document.addEventListener("pointermove", onPointerMove);
  document.addEventListener("pointerup", onPointerUp);
  document.addEventListener("pointercancel", onPointerUp);
  document.addEventListener("contextmenu", onContextMenu);
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("input", onInput);
  return () => {
    dragging = null;
    observer.disconnect();
    document.removeEventListener("pointerdown", onPointerDown);
    document.removeEventListener("mousedown", onMouseDown);
    document.removeEventListener("pointermove", onPointerMove);
    document.removeEventListener("pointerup", onPointerUp);
    document.removeEventListener("pointercancel", onPointerUp);
    document.removeEventListener("contextmenu", onContextMenu);
    document.removeEventListener("keydown", onKeyDown);
    document.removeEventListener("input", onInput);
  };
}
