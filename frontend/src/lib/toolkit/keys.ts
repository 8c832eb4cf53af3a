// Key-binding texts and how key presses match them. A `data-hotkey` text holds bindings separated by
// ", "; a binding is a sequence of presses separated by spaces; a press is a key with modifiers before
// it ("Control+a", "$mod+Enter", "[Shift]+(\d)").

export type modifier = "Shift" | "Control" | "Alt" | "Meta";
export type platform = "apple" | "windows" | "other";

export interface press {
  text: string;
  key: string;
  pattern: RegExp | null;
  required: modifier[];
  optional: modifier[];
}

export interface binding {
  text: string;
  presses: press[];
}

// What a press needs of a key event (a KeyboardEvent has all of it).
export interface keyLike {
  key: string;
  code: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  getModifierState?(name: string): boolean;
}

const modifiers: modifier[] = ["Shift", "Control", "Alt", "Meta"];
const pressShape = /^((?:\[?(?:Shift|Control|Alt|Meta|\$mod)\]?\+)*)(.+)$/;

export function platformOf(navigator: { platform?: string; userAgent?: string } | undefined): platform {
  const name = `${navigator?.platform ?? ""} ${navigator?.userAgent ?? ""}`;
  if (/Mac|iPhone|iPad|iPod/.test(name)) return "apple";
  if (/Win/.test(name)) return "windows";
  return "other";
}

function modifierOf(word: string, on: platform): modifier {
  if (word === "$mod") return on === "apple" ? "Meta" : "Control";
  return word as modifier;
}

export function parsePress(text: string, on: platform): press {
  const [, prefix = "", key = text] = pressShape.exec(text) ?? [];
  const required: modifier[] = [];
  const optional: modifier[] = [];
  for (const word of prefix.split("+").filter(Boolean)) {
    if (word.startsWith("[")) optional.push(modifierOf(word.slice(1, -1), on));
    else required.push(modifierOf(word, on));
  }
  const pattern = key.length > 2 && key.startsWith("(") && key.endsWith(")") ? new RegExp(`^(?:${key.slice(1, -1)})$`, "i") : null;
  return { text, key, pattern, required, optional };
}

export function parseBindings(text: string, on: platform): binding[] {
  return text
    .split(", ")
    .map((one) => one.trim())
    .filter(Boolean)
    .map((one) => ({ text: one, presses: one.split(/ +/).map((press) => parsePress(press, on)) }));
}

function held(event: keyLike, which: modifier, on: platform): boolean {
  const direct = { Shift: event.shiftKey, Control: event.ctrlKey, Alt: event.altKey, Meta: event.metaKey }[which];
  if (direct) return true;
  const altGraph = event.getModifierState?.("AltGraph") ?? false;
  if (!altGraph) return false;
  return which === "Alt" || (on === "windows" && which === "Control");
}

export function pressMatches(press: press, event: keyLike, on: platform): boolean {
  const keyMatches = press.pattern
    ? press.pattern.test(event.key) || press.pattern.test(event.code)
    : press.key.toLowerCase() === event.key.toLowerCase() || press.key === event.code;
  if (!keyMatches) return false;
  return modifiers.every((which) => {
    if (press.required.includes(which)) return held(event, which, on);
    return press.optional.includes(which) || !held(event, which, on);
  });
}

// Where a sequence stands: how many presses matched, and the bindings still possible.
export interface sequenceState {
  depth: number;
  alive: binding[];
}

export const noSequence: sequenceState = { depth: 0, alive: [] };

export interface stepResult {
  state: sequenceState;
  completed: binding | null;
  // Bindings the next press may continue, with the presses matched so far.
  continuing: binding[];
}

function advance(candidates: binding[], depth: number, event: keyLike, on: platform): binding[] {
  return candidates.filter((one) => one.presses.length > depth && pressMatches(one.presses[depth], event, on));
}

// One key press against the page's bindings: a sequence under way continues when it can, else the press
// starts afresh. A completed binding ends the sequence.
export function step(bindings: binding[], state: sequenceState, event: keyLike, on: platform): stepResult {
  let depth = state.depth;
  let matched = depth > 0 ? advance(state.alive, depth, event, on) : [];
  if (matched.length === 0) {
    depth = 0;
    matched = advance(bindings, 0, event, on);
  }
  const completed = matched.find((one) => one.presses.length === depth + 1) ?? null;
  const continuing = completed ? [] : matched.filter((one) => one.presses.length > depth + 1);
  const state2 = continuing.length > 0 ? { depth: depth + 1, alive: continuing } : noSequence;
  return { state: state2, completed, continuing };
}
