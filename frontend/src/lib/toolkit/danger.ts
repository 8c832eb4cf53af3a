// Buttons that ask twice (`button.danger`): the first click only arms the button (`data-armed`) for
// three seconds; a second click while armed goes through. A click on a button in a marked row is
// repeated on the same button of every other marked row of that table.
import { elementOf, isEnabled } from "./dom";
import { isVirtual } from "./tables";

export const armedMs = 3000;

const timers = new WeakMap<Element, ReturnType<typeof setTimeout>>();

function arm(button: Element): void {
  button.setAttribute("data-armed", "");
  clearTimeout(timers.get(button));
  timers.set(button, setTimeout(() => disarm(button), armedMs));
}

export function disarm(button: Element): void {
  clearTimeout(timers.get(button));
  timers.delete(button);
  button.removeAttribute("data-armed");
}

// A button's name for matching across rows: its aria-label, else its text.
function labelOf(button: Element): string {
  return button.getAttribute("aria-label") ?? (button.textContent ?? "").trim();
}

// The same button in the other marked rows of an ordinary table.
function twins(button: Element): Element[] {
  const row = button.closest("tr[data-marked]");
  const table = row?.closest("table");
  if (!row || !table || isVirtual(table)) return [];
  const label = labelOf(button);
  const found: Element[] = [];
  for (const other of table.querySelectorAll("tbody tr[data-marked]")) {
    if (other === row || other.closest("table") !== table) continue;
    const twin = Array.from(other.querySelectorAll("button")).find((candidate) => labelOf(candidate) === label);
    if (twin && isEnabled(twin)) found.push(twin);
  }
  return found;
}

export function installDanger(document: Document): () => void {
  let repeating = false;

  // Runs in the capture phase, so a swallowed click reaches no handler of the page.
  const onClick = (event: MouseEvent) => {
    const button = elementOf(event.target)?.closest("button");
    if (!button || !isEnabled(button)) return;
    const wasArmed = button.hasAttribute("data-armed");
    if (button.classList.contains("danger")) {
      if (wasArmed) disarm(button);
      else {
        arm(button);
        event.preventDefault();
        event.stopImmediatePropagation();
      }
    }
    if (repeating) return;
    repeating = true;
    try {
      for (const twin of twins(button)) {
        if (!wasArmed && twin.hasAttribute("data-armed")) disarm(twin);
        (twin as HTMLElement).click();
      }
    } finally {
      repeating = false;
    }
  };

  // Leaving the button, with the pointer or the focus, takes the question back.
  const onLeave = (event: Event) => {
    const button = elementOf(event.target)?.closest("button[data-armed]");
    const next = elementOf((event as MouseEvent | FocusEvent).relatedTarget);
    if (button && !(next && button.contains(next))) disarm(button);
  };

  document.addEventListener("click", onClick, true);
  document.addEventListener("pointerout", onLeave);
  document.addEventListener("focusout", onLeave);
  return () => {
    document.removeEventListener("click", onClick, true);
    document.removeEventListener("pointerout", onLeave);
    document.removeEventListener("focusout", onLeave);
  };
}
