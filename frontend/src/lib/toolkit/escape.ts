// Escape, when no popover is open, is offered in turn to: an edit field (restored), any other form field
// (a search box with text is emptied, a field in an input group lets go of the focus), the last pinned
// tip (removed). When none takes it, the marks of all tables are cleared when there are any, else `back`
// is dispatched on the focused element.
import { emit, focused, isFormField, openPopover } from "./dom";
import { editFieldOf, restore } from "./editfield";
import { clearAllMarks } from "./marks";
import { unpinLast } from "./tips";

function offerField(field: Element | null): boolean {
  if (!field || !isFormField(field)) return false;
  const edit = editFieldOf(field);
  if (edit) {
    restore(edit);
    return true;
  }
  if (field.matches("input[type=search]") && field.value !== "") {
    field.value = "";
    // Screens follow the box through its input event.
    field.dispatchEvent(new Event("input", { bubbles: true }));
    return true;
  }
  if (field.closest("[role=group]")) {
    (field as HTMLElement).blur();
    return true;
  }
  return false;
}

export function installEscape(document: Document): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.defaultPrevented || event.isComposing || openPopover(document)) return;
    const active = focused(document);
    event.preventDefault();
    if (offerField(active) || unpinLast() || clearAllMarks(document)) return;
    emit(active ?? document.body, "back");
  };
  document.addEventListener("keydown", onKeyDown);
  return () => document.removeEventListener("keydown", onKeyDown);
}
