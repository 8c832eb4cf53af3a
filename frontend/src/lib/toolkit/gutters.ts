// Gutters (`[role=separator][data-gutter]`): dragging one, or its arrow keys, sizes the pane before it
// (the one after it with `data-after`). The size is set on the pane as a flexible basis in rem that may
// shrink but not grow, and reported in `resized`. A focused gutter shows its pane's share of the room.
import { elementOf, emit } from "./dom";
import { formatPercent } from "./formats";

const gutterSelector = "[role=separator][data-gutter]";

interface gutter {
  element: HTMLElement;
  pane: HTMLElement;
  container: HTMLElement;
  // Vertical gutters size widths, horizontal ones heights.
  vertical: boolean;
  // Moving the gutter right or down grows the pane (the pane is before it), else shrinks it.
  sign: 1 | -1;
}

function gutterOf(target: EventTarget | null): gutter | null {
  const element = elementOf(target)?.closest(gutterSelector) as HTMLElement | null;
  if (!element) return null;
  const after = element.hasAttribute("data-after");
  const pane = (after ? element.nextElementSibling : element.previousElementSibling) as HTMLElement | null;
  const container = element.parentElement;
  if (!pane || !container) return null;
  const vertical = element.getAttribute("aria-orientation") === "vertical";
  return { element, pane, container, vertical, sign: after ? -1 : 1 };
}

export function rootFontPx(document: Document): number {
  const size = parseFloat(document.defaultView?.getComputedStyle(document.documentElement).fontSize ?? "");
  return size > 0 ? size : 16;
}

// Pixels as the rem text that layouts store: two decimals.
export function remText(px: number, rootPx: number): string {
  return `${(px / rootPx).toFixed(2)}rem`;
}

function paneSize(one: gutter): number {
  const box = one.pane.getBoundingClientRect();
  return one.vertical ? box.width : box.height;
}

function room(one: gutter): number {
  return one.vertical ? one.container.clientWidth : one.container.clientHeight;
}

function showShare(one: gutter): void {
  const whole = room(one);
  const share = whole > 0 ? Math.min(1, paneSize(one) / whole) : 0;
  const text = formatPercent(share);
  one.element.setAttribute("aria-valuenow", String(Math.round(share * 100)));
  one.element.setAttribute("aria-valuemin", "0");
  one.element.setAttribute("aria-valuemax", "100");
  one.element.setAttribute("aria-valuetext", text);
  one.element.setAttribute("data-share", text);
}

function hideShare(element: Element): void {
  element.removeAttribute("data-share");
}

// Sets the pane to `px` (kept within the room); answers the size text.
function resize(one: gutter, px: number): string {
  const document = one.element.ownerDocument;
  const size = remText(Math.max(0, Math.min(px, room(one))), rootFontPx(document));
  one.pane.style.flex = `0 1 ${size}`;
  if (document.activeElement === one.element) showShare(one);
  return size;
}

function keyedSize(one: gutter, key: string): number | null {
  const step = rootFontPx(one.element.ownerDocument);
  const [back, forth] = one.vertical ? ["ArrowLeft", "ArrowRight"] : ["ArrowUp", "ArrowDown"];
  if (key === back) return paneSize(one) - step * one.sign;
  if (key === forth) return paneSize(one) + step * one.sign;
  if (key === "Home") return 0;
  if (key === "End") return room(one);
  return null;
}

export function installGutters(document: Document): () => void {
  let dragging: { one: gutter; from: number; start: number; size: string | null } | null = null;

  const onPointerDown = (event: PointerEvent) => {
    const one = event.button === 0 ? gutterOf(event.target) : null;
    if (!one) return;
    event.preventDefault();
    one.element.setPointerCapture?.(event.pointerId);
    one.element.focus({ preventScroll: true });
    dragging = { one, from: one.vertical ? event.clientX : event.clientY, start: paneSize(one), size: null };
  };

  const onPointerMove = (event: PointerEvent) => {
    if (!dragging) return;
    const moved = (dragging.one.vertical ? event.clientX : event.clientY) - dragging.from;
    dragging.size = resize(dragging.one, dragging.start + moved * dragging.one.sign);
  };

  const onPointerUp = () => {
    if (dragging?.size) emit(dragging.one.element, "resized", { size: dragging.size });
    dragging = null;
  };

  const onKeyDown = (event: KeyboardEvent) => {
    const one = event.defaultPrevented || event.target !== elementOf(event.target)?.closest(gutterSelector) ? null : gutterOf(event.target);
    const px = one ? keyedSize(one, event.key) : null;
    if (!one || px === null) return;
    event.preventDefault();
    emit(one.element, "resized", { size: resize(one, px) });
  };

  const onFocusIn = (event: FocusEvent) => {
    const one = gutterOf(event.target);
    if (one) showShare(one);
  };

  const onFocusOut = (event: FocusEvent) => {
    const element = elementOf(event.target)?.closest(gutterSelector);
    if (element) hideShare(element);
  };

  document.addEventListener("pointerdown", onPointerDown);
  document.addEventListener("pointermove", onPointerMove);
  document.addEventListener("pointerup", onPointerUp);
  document.addEventListener("pointercancel", onPointerUp);
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("focusin", onFocusIn);
  document.addEventListener("focusout", onFocusOut);
  return () => {
    dragging = null;
    document.removeEventListener("pointerdown", onPointerDown);
    document.removeEventListener("pointermove", onPointerMove);
    document.removeEventListener("pointerup", onPointerUp);
    document.removeEventListener("pointercancel", onPointerUp);
    document.removeEventListener("keydown", onKeyDown);
    document.removeEventListener("focusin", onFocusIn);
    document.removeEventListener("focusout", onFocusOut);
  };
}
