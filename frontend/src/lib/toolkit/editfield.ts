// Edit fields (`input[data-edit]`): an input that shows a stored value (its default value) and saves a
// change in place. A commit dispatches `save`; listeners hand their promises to `wait`, and the field is
// busy until they settle: on success the value becomes the stored one, on failure the typed value stays
// with the error shown and reported on the alert line.
import { reportAlert } from "./alerts";
import { elementOf, emit } from "./dom";
import { failureText } from "../bridge";

export interface saveDetail {
  text: string;
  wait(promise: Promise<unknown>): void;
}

const selector = "input[data-edit]";

export function editFieldOf(target: EventTarget | null): HTMLInputElement | null {
  return (elementOf(target)?.closest(selector) as HTMLInputElement | null) ?? null;
}

function describedBy(field: HTMLInputElement): Element[] {
  const ids = (field.getAttribute("aria-describedby") ?? "").split(/\s+/).filter(Boolean);
  return ids.map((id) => field.ownerDocument.getElementById(id)).filter((found): found is HTMLElement => found !== null);
}

function showError(field: HTMLInputElement, message: string): void {
  field.setCustomValidity(message);
  field.setAttribute("aria-invalid", "true");
  for (const element of describedBy(field)) element.textContent = message;
}

export function clearError(field: HTMLInputElement): void {
  if (!field.hasAttribute("aria-invalid")) return;
  field.setCustomValidity("");
  field.removeAttribute("aria-invalid");
  for (const element of describedBy(field)) element.textContent = "";
}

// Saves the field's value when it differs from the stored one and no save is running.
export async function commit(field: HTMLInputElement): Promise<void> {
  const text = field.value;
  if (text === field.defaultValue || field.getAttribute("aria-busy") === "true") return;
  const waits: Promise<unknown>[] = [];
  const detail: saveDetail = { text, wait: (promise) => void waits.push(Promise.resolve(promise)) };
  emit(field, "save", detail);
  if (waits.length === 0) {
    field.defaultValue = text;
    return;
  }
  field.setAttribute("aria-busy", "true");
  const outcomes = await Promise.allSettled(waits);
  field.removeAttribute("aria-busy");
  const failed = outcomes.find((outcome) => outcome.status === "rejected");
  if (!failed) {
    field.defaultValue = text;
    return;
  }
  const message = failureText(failed.reason);
  showError(field, message);
  reportAlert(message);
}

// Escape: the error goes, the stored value comes back, and the field lets go of the focus.
export function restore(field: HTMLInputElement): void {
  clearError(field);
  field.value = field.defaultValue;
  field.blur();
}

export function installEditFields(document: Document): () => void {
  const onChange = (event: Event) => {
    const field = editFieldOf(event.target);
    if (field) void commit(field);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    const field = editFieldOf(event.target);
    if (!field || event.defaultPrevented || event.key !== "Enter" || event.isComposing) return;
    event.preventDefault();
    void commit(field);
  };
  const onInput = (event: Event) => {
    const field = editFieldOf(event.target);
    if (field) clearError(field);
  };
  document.addEventListener("change", onChange);
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("input", onInput);
  return () => {
    document.removeEventListener("change", onChange);
    document.removeEventListener("keydown", onKeyDown);
    document.removeEventListener("input", onInput);
  };
}
