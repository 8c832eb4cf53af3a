// Menus: a right click on an element with `data-menu` opens that popover menu at the pointer; choosing an
// item dispatches `menu` on the element. Items are `[role=menuitem]` buttons; `data-submenu` items open
// another menu beside them. The toolkit dismisses menus itself (outside press, Escape, Tab, scrolling
// elsewhere, the window losing focus), so menus are shown as manual popovers.
import { elementOf, emit, focused, isEnabled } from "./dom";

export const submenuGraceMs = 400;

interface level {
  menu: HTMLElement;
  // The submenu item that opened this level (none for the root).
  item: HTMLElement | null;
}

interface opened {
  levels: level[];
  // The element the menu was opened for, and where the focus was before.
  owner: Element;
  returnTo: HTMLElement | null;
}

let current: opened | null = null;
let grace: ReturnType<typeof setTimeout> | undefined;
let pointerOver: Element | null = null;

function itemsOf(menu: Element): HTMLElement[] {
  return Array.from(menu.querySelectorAll<HTMLElement>("[role=menuitem]")).filter((item) => item.closest("menu, [role=menu]") === menu && isEnabled(item));
}

function show(menu: HTMLElement, left: number, top: number): void {
  menu.setAttribute("popover", "manual");
  if (!menu.hasAttribute("role")) menu.setAttribute("role", "menu");
  Object.assign(menu.style, { position: "fixed", inset: "auto", margin: "0", left: `${left}px`, top: `${top}px` });
  menu.showPopover?.();
  menu.setAttribute("data-open", "");
  keepInView(menu);
}

// Moves a menu that would leave the window back inside it.
function keepInView(menu: HTMLElement): void {
  const view = menu.ownerDocument.defaultView;
  if (!view) return;
  const box = menu.getBoundingClientRect();
  if (box.right > view.innerWidth) menu.style.left = `${Math.max(0, view.innerWidth - box.width)}px`;
  if (box.bottom > view.innerHeight) menu.style.top = `${Math.max(0, view.innerHeight - box.height)}px`;
}

// A submenu that had to move left to stay in the window opens on the other side of its item instead,
// so that it does not hide the menu it belongs to.
function besideItem(submenu: HTMLElement, item: DOMRect): void {
  const placed = submenu.getBoundingClientRect();
  if (placed.left < item.right && item.left - placed.width >= 0) submenu.style.left = `${item.left - placed.width}px`;
}

function hide(menu: HTMLElement): void {
  menu.removeAttribute("data-open");
  try {
    menu.hidePopover?.();
  } catch {
    // Already hidden.
  }
}

function focusItem(item: HTMLElement | undefined): void {
  item?.focus({ preventScroll: false });
}

// Closes the levels from `depth` on (0 closes the whole menu).
function closeFrom(depth: number): void {
  if (!current) return;
  clearTimeout(grace);
  for (const closed of current.levels.splice(depth).reverse()) {
    closed.item?.removeAttribute("aria-expanded");
    hide(closed.menu);
  }
  if (current.levels.length === 0) current = null;
}

// Closes every open menu; the focus goes back where it was when asked.
export function closeMenus(returnFocus = false): boolean {
  if (!current) return false;
  const returnTo = current.returnTo;
  closeFrom(0);
  if (returnFocus) returnTo?.focus();
  return true;
}

export function isMenuOpen(): boolean {
  return current !== null;
}

// Opens `menu` for `owner` with its top left corner at the given point.
export function openMenu(menu: HTMLElement, owner: Element, left: number, top: number): void {
  const returnTo = focused(menu.ownerDocument) as HTMLElement | null;
  closeMenus();
  current = { levels: [{ menu, item: null }], owner, returnTo };
  show(menu, left, top);
  focusItem(itemsOf(menu)[0]);
}

function depthOf(element: Element | null): number {
  if (!current || !element) return -1;
  return current.levels.findIndex((open) => open.menu.contains(element));
}

function openSubmenu(item: HTMLElement, focusFirst: boolean): void {
  const depth = depthOf(item);
  const submenu = item.ownerDocument.getElementById(item.getAttribute("data-submenu") ?? "");
  if (!current || depth < 0 || !submenu) return;
  if (current.levels[depth + 1]?.menu !== submenu) {
    closeFrom(depth + 1);
    const box = item.getBoundingClientRect();
    current.levels.push({ menu: submenu, item });
    item.setAttribute("aria-expanded", "true");
    show(submenu, box.right, box.top);
    besideItem(submenu, box);
  }
  if (focusFirst) focusItem(itemsOf(submenu)[0]);
}

function choose(item: HTMLElement): void {
  if (!current || !isEnabled(item)) return;
  if (item.hasAttribute("data-submenu")) return openSubmenu(item, true);
  const owner = current.owner;
  closeMenus(true);
  emit(owner, "menu", { action: item.getAttribute("data-action") ?? "" });
}

// Arrow keys, Home and End move among the enabled items, wrapping around.
function moveWithin(menu: Element, item: Element | null, key: string): void {
  const items = itemsOf(menu);
  const at = item ? items.indexOf(item as HTMLElement) : -1;
  const next = { ArrowDown: at + 1, ArrowUp: at < 0 ? items.length - 1 : at - 1, Home: 0, End: items.length - 1 }[key] ?? at;
  focusItem(items[(next + items.length) % items.length]);
}

function onMenuKey(document: Document, event: KeyboardEvent): boolean {
  if (!current) return false;
  const active = focused(document);
  const depth = Math.max(0, depthOf(active));
  const level = current.levels[depth];
  const item = active?.closest("[role=menuitem]") as HTMLElement | null;
  switch (event.key) {
    case "ArrowDown":
    case "ArrowUp":
    case "Home":
    case "End":
      moveWithin(level.menu, item && level.menu.contains(item) ? item : null, event.key);
      return true;
    case "ArrowRight":
      if (item?.hasAttribute("data-submenu")) openSubmenu(item, true);
      return true;
    case "ArrowLeft":
      if (depth > 0) {
        const opener = level.item;
        closeFrom(depth);
        opener?.focus();
      }
      return true;
    case "Escape":
      if (depth > 0) {
        const opener = level.item;
        closeFrom(depth);
        opener?.focus();
      } else closeMenus(true);
      return true;
    case "Tab":
      closeMenus(true);
      return true;
  }
  return false;
}

// The pointer left a submenu item: into its parent menu the submenu gets a moment for the pointer to
// reach it; any other way it closes at once.
function onItemLeft(item: HTMLElement, into: Element | null): void {
  if (!current) return;
  const depth = depthOf(item);
  const child = current.levels[depth + 1];
  if (depth < 0 || !child || child.item !== item || (into && child.menu.contains(into))) return;
  clearTimeout(grace);
  if (into && current.levels[depth].menu.contains(into)) {
    grace = setTimeout(() => {
      if (current?.levels[depth + 1] === child && !(pointerOver && child.menu.contains(pointerOver))) closeFrom(depth + 1);
    }, submenuGraceMs);
  } else closeFrom(depth + 1);
}

export function installMenus(document: Document): () => void {
  const view = document.defaultView;

  const onContextMenu = (event: MouseEvent) => {
    const target = elementOf(event.target);
    if (target && depthOf(target) >= 0) return event.preventDefault();
    const owner = target?.closest("[data-menu]");
    const menu = owner && document.getElementById(owner.getAttribute("data-menu") ?? "");
    if (!owner || !menu) return;
    event.preventDefault();
    openMenu(menu, owner, event.clientX, event.clientY);
  };

  const onClick = (event: MouseEvent) => {
    const item = elementOf(event.target)?.closest("[role=menuitem]") as HTMLElement | null;
    if (item && depthOf(item) >= 0) choose(item);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (!event.defaultPrevented && current && onMenuKey(document, event)) event.preventDefault();
  };

  const onPointerOver = (event: PointerEvent) => {
    pointerOver = elementOf(event.target);
    const item = pointerOver?.closest("[role=menuitem]") as HTMLElement | null;
    if (!item || depthOf(item) < 0 || !isEnabled(item)) return;
    if (item.hasAttribute("data-submenu")) openSubmenu(item, false);
    if (focused(document) !== item) item.focus({ preventScroll: true });
  };

  const onPointerOut = (event: PointerEvent) => {
    const item = elementOf(event.target)?.closest("[data-submenu]") as HTMLElement | null;
    const into = elementOf(event.relatedTarget);
    if (item && !(into && item.contains(into))) onItemLeft(item, into);
  };

  const onPointerDown = (event: PointerEvent) => {
    if (current && depthOf(elementOf(event.target)) < 0) closeMenus();
  };

  const onScroll = (event: Event) => {
    const target = event.target === document ? document.documentElement : elementOf(event.target);
    if (current && depthOf(target) < 0) closeMenus();
  };

  const onBlur = () => closeMenus();

  document.addEventListener("contextmenu", onContextMenu);
  document.addEventListener("click", onClick);
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("pointerover", onPointerOver);
  document.addEventListener("pointerout", onPointerOut);
  document.addEventListener("pointerdown", onPointerDown, true);
  document.addEventListener("scroll", onScroll, true);
  view?.addEventListener("blur", onBlur);
  return () => {
    closeMenus();
    pointerOver = null;
    document.removeEventListener("contextmenu", onContextMenu);
    document.removeEventListener("click", onClick);
    document.removeEventListener("keydown", onKeyDown);
    document.removeEventListener("pointerover", onPointerOver);
    document.removeEventListener("pointerout", onPointerOut);
    document.removeEventListener("pointerdown", onPointerDown, true);
    document.removeEventListener("scroll", onScroll, true);
    view?.removeEventListener("blur", onBlur);
  };
}
