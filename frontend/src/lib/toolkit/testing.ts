// Helpers for the toolkit's jsdom tests: a fixture of markup with the toolkit installed, and the events a
// user's hands would send. jsdom has no PointerEvent, so pointer events are mouse events of that type.
import { afterEach, beforeEach, onTestFinished } from "vitest";

import { installToolkit } from "./index";

// Installs the toolkit around every test of the file and empties the page after it.
export function withToolkit(): void {
  let remove: (() => void) | undefined;
  beforeEach(() => {
    remove = installToolkit(document);
  });
  afterEach(() => {
    remove?.();
    document.body.replaceChildren();
    document.getSelection()?.removeAllRanges();
  });
}

export function fixture(html: string): HTMLElement {
  const holder = document.createElement("div");
  holder.innerHTML = html;
  document.body.append(holder);
  return holder;
}

export function $<T extends Element = HTMLElement>(css: string, within: ParentNode = document): T {
  const found = within.querySelector<T>(css);
  if (!found) throw new Error(`no element ${css}`);
  return found;
}

export interface modifiers {
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  meta?: boolean;
}

function modifierInit(held: modifiers = {}) {
  return { ctrlKey: !!held.ctrl, shiftKey: !!held.shift, altKey: !!held.alt, metaKey: !!held.meta };
}

// A key press on the focused element (or `target`); answers whether nobody handled it.
export function press(key: string, held: modifiers = {}, target?: Element): boolean {
  const at = target ?? document.activeElement ?? document.body;
  const code = key.length === 1 ? (/\d/.test(key) ? `Digit${key}` : `Key${key.toUpperCase()}`) : key;
  const event = new KeyboardEvent("keydown", { key, code, bubbles: true, cancelable: true, ...modifierInit(held) });
  return at.dispatchEvent(event);
}

export function pointer(type: string, target: Element, init: MouseEventInit & modifiers = {}): boolean {
  const { ctrl, shift, alt, meta, ...rest } = init;
  const held = modifierInit({ ctrl, shift, alt, meta });
  return target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...held, ...rest }));
}

// A left click as a hand makes it: press, release, click.
export function leftClick(target: Element, held: modifiers = {}): void {
  pointer("pointerdown", target, { ...held, buttons: 1 });
  pointer("mousedown", target, { ...held, buttons: 1 });
  pointer("pointerup", target, { ...held, buttons: 0 });
  pointer("mouseup", target, { ...held, buttons: 0 });
  pointer("click", target, held);
}

// Presses on `from`, moves over each of `over` with the button held, releases on the last.
export function drag(from: Element, over: Element[], held: modifiers = {}, clientY = 0): void {
  pointer("pointerdown", from, { ...held, buttons: 1 });
  pointer("mousedown", from, { ...held, buttons: 1 });
  for (const target of over) pointer("pointermove", target, { ...held, buttons: 1, clientY });
  const last = over[over.length - 1] ?? from;
  pointer("pointerup", last, { ...held, buttons: 0 });
}

// Listens on the document for the rest of the test.
export function onPage<K extends keyof DocumentEventMap>(name: K, listener: (event: DocumentEventMap[K]) => void): void;
export function onPage(name: string, listener: (event: Event) => void): void;
export function onPage(name: string, listener: (event: Event) => void): void {
  document.addEventListener(name, listener);
  onTestFinished(() => document.removeEventListener(name, listener));
}

// Every `name` event dispatched on the page, with its target and detail.
export function recordEvents(name: string): { target: Element; detail: unknown }[] {
  const seen: { target: Element; detail: unknown }[] = [];
  onPage(name, (event) => seen.push({ target: event.target as Element, detail: (event as CustomEvent).detail }));
  return seen;
}
