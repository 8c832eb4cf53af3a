// Tips: an element's `data-tip` text floats beside it while the pointer is over it or it has the focus.
// Charts register richer tips (a title and rows of colour, name and value) computed from the pointer.
// Clicking a tip's element pins a copy in place (`.tip[data-pinned]`) until a press elsewhere; Escape
// removes the last one pinned.
import { controlSelector, elementOf } from "./dom";

export interface chartTipRow {
  color: string;
  name: string;
  value: string;
}

export interface chartTipContent {
  title: string;
  rows: chartTipRow[];
}

export type chartTipSource = (event: MouseEvent) => chartTipContent | null;

const chartSources = new WeakMap<Element, chartTipSource>();

// Registers `source` for the marks of a chart drawn in `element`; answers the unregistering function.
export function chartTip(element: Element, source: chartTipSource): () => void {
  chartSources.set(element, source);
  return () => chartSources.delete(element);
}

let floating: HTMLElement | null = null;
let floatingFor: Element | null = null;
const pinned: HTMLElement[] = [];

function tipElement(document: Document): HTMLElement {
  if (floating?.ownerDocument === document && floating.isConnected) return floating;
  floating = document.createElement("div");
  floating.className = "tip";
  floating.setAttribute("role", "tooltip");
  floating.hidden = true;
  document.body.append(floating);
  return floating;
}

function place(tip: HTMLElement, left: number, top: number): void {
  const view = tip.ownerDocument.defaultView;
  tip.style.left = `${left}px`;
  tip.style.top = `${top}px`;
  if (!view) return;
  const box = tip.getBoundingClientRect();
  if (box.right > view.innerWidth) tip.style.left = `${Math.max(0, view.innerWidth - box.width - 4)}px`;
  if (box.bottom > view.innerHeight) tip.style.top = `${Math.max(0, top - box.height - 24)}px`;
}

function showText(owner: Element, text: string): void {
  const tip = tipElement(owner.ownerDocument);
  tip.replaceChildren(text);
  tip.hidden = false;
  floatingFor = owner;
  const box = owner.getBoundingClientRect();
  place(tip, box.left, box.bottom + 4);
}

function richContent(document: Document, content: chartTipContent): Node[] {
  const title = document.createElement("div");
  title.className = "tip-title";
  title.textContent = content.title;
  const rows = content.rows.map((row) => {
    const line = document.createElement("div");
    line.className = "tip-row";
    const swatch = document.createElement("span");
    swatch.className = "tip-swatch";
    swatch.style.background = row.color;
    const name = document.createElement("span");
    name.textContent = row.name;
    const value = document.createElement("span");
    value.className = "tip-value";
    value.textContent = row.value;
    line.append(swatch, name, value);
    return line;
  });
  return [title, ...rows];
}

function showRich(owner: Element, content: chartTipContent, event: MouseEvent): void {
  const tip = tipElement(owner.ownerDocument);
  tip.replaceChildren(...richContent(owner.ownerDocument, content));
  tip.hidden = false;
  floatingFor = owner;
  place(tip, event.clientX + 12, event.clientY + 12);
}

export function hideTip(): void {
  if (floating) floating.hidden = true;
  floatingFor = null;
}

function pin(): void {
  if (!floating || floating.hidden) return;
  const copy = floating.cloneNode(true) as HTMLElement;
  copy.removeAttribute("role");
  copy.setAttribute("data-pinned", "");
  floating.after(copy);
  pinned.push(copy);
  hideTip();
}

// Removes the tip pinned last; answers whether there was one.
export function unpinLast(): boolean {
  const last = pinned.pop();
  last?.remove();
  return last !== undefined;
}

function unpinAll(): void {
  while (unpinLast());
}

function chartOf(target: Element | null): Element | null {
  for (let at = target; at; at = at.parentElement) if (chartSources.has(at)) return at;
  return null;
}

export function installTips(document: Document): () => void {
  const onPointerOver = (event: PointerEvent) => {
    const owner = elementOf(event.target)?.closest("[data-tip]");
    if (owner && owner !== floatingFor) showText(owner, owner.getAttribute("data-tip") ?? "");
  };

  const onPointerOut = (event: PointerEvent) => {
    const owner = elementOf(event.target)?.closest("[data-tip]");
    const into = elementOf(event.relatedTarget);
    if (owner && owner === floatingFor && !(into && owner.contains(into))) hideTip();
    const chart = chartOf(elementOf(event.target));
    if (chart && chart === floatingFor && !(into && chart.contains(into))) hideTip();
  };

  const onPointerMove = (event: PointerEvent) => {
    const chart = chartOf(elementOf(event.target));
    if (!chart) return;
    const content = chartSources.get(chart)!(event);
    if (content) showRich(chart, content, event);
    else if (floatingFor === chart) hideTip();
  };

  const onFocusIn = (event: FocusEvent) => {
    const owner = elementOf(event.target);
    if (owner?.hasAttribute("data-tip")) showText(owner, owner.getAttribute("data-tip") ?? "");
  };

  const onFocusOut = (event: FocusEvent) => {
    if (elementOf(event.target) === floatingFor) hideTip();
  };

  const onPointerDown = (event: PointerEvent) => {
    const target = elementOf(event.target);
    if (!target?.closest(".tip[data-pinned]")) unpinAll();
  };

  // A click on a tip's element (not a control of its own) pins what the tip shows.
  const onClick = (event: MouseEvent) => {
    const target = elementOf(event.target);
    const owner = target?.closest("[data-tip]") ?? chartOf(target);
    if (!owner || owner !== floatingFor) return;
    const control = target!.closest(controlSelector);
    if (control && (owner === control || owner.contains(control))) return;
    pin();
  };

  document.addEventListener("pointerover", onPointerOver);
  document.addEventListener("pointerout", onPointerOut);
  document.addEventListener("pointermove", onPointerMove);
  document.addEventListener("focusin", onFocusIn);
  document.addEventListener("focusout", onFocusOut);
  document.addEventListener("pointerdown", onPointerDown);
  document.addEventListener("click", onClick);
  return () => {
    unpinAll();
    floating?.remove();
    floating = null;
    floatingFor = null;
    document.removeEventListener("pointerover", onPointerOver);
    document.removeEventListener("pointerout", onPointerOut);
    document.removeEventListener("pointermove", onPointerMove);
    document.removeEventListener("focusin", onFocusIn);
    document.removeEventListener("focusout", onFocusOut);
    document.removeEventListener("pointerdown", onPointerDown);
    document.removeEventListener("click", onClick);
  };
}
