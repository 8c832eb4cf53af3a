// Key bindings: elements with `data-hotkey` are clicked (or focused, for text fields) when their keys are
// pressed anywhere on the page. A press that begins longer sequences waits a second for the next one,
// marking the possible targets with `data-next` and listing the next keys in `[data-key-hints]`.
import { focused, isEnabled, isVisible, modifiersOf, openPopoverOf, takesText } from "./dom";
import { noSequence, parseBindings, platformOf, step, type binding, type platform, type sequenceState } from "./keys";

export const sequenceWaitMs = 1000;

const bareModifiers = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "OS", "Super", "Hyper", "CapsLock", "Fn"]);

// The bindings on the page, each with the elements that carry it (a group, in document order).
interface collected {
  bindings: binding[];
  groups: Map<string, Element[]>;
}

function collect(scope: ParentNode, on: platform, cache: Map<string, binding[]>): collected {
  const bindings: binding[] = [];
  const groups = new Map<string, Element[]>();
  for (const element of scope.querySelectorAll("[data-hotkey]")) {
    const text = element.getAttribute("data-hotkey") ?? "";
    let parsed = cache.get(text);
    if (!parsed) cache.set(text, (parsed = parseBindings(text, on)));
    for (const one of parsed) {
      const group = groups.get(one.text);
      if (group) group.push(element);
      else {
        groups.set(one.text, [element]);
        bindings.push(one);
      }
    }
  }
  return { bindings, groups };
}

// Presses the toolkit never reads: handled ones, compositions, repeats, bare modifiers, and plain typing.
function ignored(event: KeyboardEvent): boolean {
  if (event.defaultPrevented || event.isComposing || event.keyCode === 229 || event.repeat) return true;
  if (bareModifiers.has(event.key)) return true;
  const typing = takesText(event.target as Element | null) && !event.ctrlKey && !event.altKey && !event.metaKey;
  return typing;
}

function firstUsable(group: Element[] | undefined): Element | null {
  return group?.find((element) => isEnabled(element) && isVisible(element)) ?? null;
}

// A text field takes the focus (its text selected); anything else is clicked.
function activate(target: Element): void {
  if (takesText(target)) {
    (target as HTMLElement).focus();
    (target as HTMLInputElement).select?.();
  } else (target as HTMLElement).click();
}

// A target's name in the hints: its aria-label, else its text without key captions.
export function hintLabel(target: Element | null): string {
  if (!target) return "…";
  const label = target.getAttribute("aria-label");
  if (label) return label;
  const copy = target.cloneNode(true) as Element;
  for (const caption of copy.querySelectorAll("kbd")) caption.remove();
  return (copy.textContent ?? "").replace(/\s+/g, " ").trim();
}

function keyCaption(document: Document, text: string): HTMLElement {
  const caption = document.createElement("kbd");
  caption.textContent = text;
  return caption;
}

// Writes the keys pressed so far and, per possible next key, that key and its target's label.
function showHints(document: Document, state: sequenceState, groups: Map<string, Element[]>): void {
  const area = document.querySelector("[data-key-hints]");
  if (!area) return;
  const pressed = state.alive[0].presses.slice(0, state.depth).map((press) => press.text);
  const hints: Node[] = [keyCaption(document, pressed.join(" "))];
  for (const one of state.alive) {
    const hint = document.createElement("span");
    hint.setAttribute("data-hint", "");
    hint.append(keyCaption(document, one.presses.slice(state.depth).map((press) => press.text).join(" ")), " ", hintLabel(firstUsable(groups.get(one.text))));
    hints.push(hint);
  }
  area.replaceChildren(...hints);
}

function clearHints(document: Document): void {
  document.querySelector("[data-key-hints]")?.replaceChildren();
  for (const element of document.querySelectorAll("[data-next]")) element.removeAttribute("data-next");
}

// Enter on a focused table row with no binding for it: the row is clicked, with the press's modifiers.
function clickFocusedRow(document: Document, event: KeyboardEvent): boolean {
  const row = focused(document);
  if (event.key !== "Enter" || !row || !row.matches("table tr")) return false;
  row.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, ...modifiersOf(event) }));
  return true;
}

export function installHotkeys(document: Document): () => void {
  const on = platformOf(document.defaultView?.navigator);
  const cache = new Map<string, binding[]>();
  let state: sequenceState = noSequence;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const end = () => {
    clearTimeout(timer);
    state = noSequence;
    clearHints(document);
  };

  const wait = (groups: Map<string, Element[]>) => {
    clearTimeout(timer);
    clearHints(document);
    for (const one of state.alive) for (const element of groups.get(one.text) ?? []) element.setAttribute("data-next", "");
    showHints(document, state, groups);
    timer = setTimeout(end, sequenceWaitMs);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (ignored(event)) return;
    const scope = openPopoverOf(focused(document)) ?? document;
    const { bindings, groups } = collect(scope, on, cache);
    // The page may have changed since the last press: continue with the bindings still there.
    const alive = bindings.filter((one) => state.alive.some((old) => old.text === one.text));
    const result = step(bindings, { depth: alive.length ? state.depth : 0, alive }, event, on);
    state = result.state;
    if (result.completed) {
      end();
      const target = firstUsable(groups.get(result.completed.text));
      if (target) activate(target);
      event.preventDefault();
    } else if (result.continuing.length > 0) {
      wait(groups);
      event.preventDefault();
    } else {
      end();
      if (clickFocusedRow(document, event)) event.preventDefault();
    }
  };

  document.addEventListener("keydown", onKeyDown);
  return () => {
    end();
    document.removeEventListener("keydown", onKeyDown);
  };
}
