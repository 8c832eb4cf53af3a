// The page's widget toolkit: behaviours installed once on the document before the first screen, found
// from each event's target, so that screens only write markup with roles and attributes and listen for
// the widget events (`save`, `mark`, `range`, `sort`, `menu`, `expand`, `facet`, `resized`, `back`).
import "./toolkit.css";

import { installComboBoxes } from "./combobox";
import { installCopy } from "./copy";
import { installDanger } from "./danger";
import { installEditFields } from "./editfield";
import { installEscape } from "./escape";
import { installFacets } from "./facets";
import { installGutters } from "./gutters";
import { installHotkeys } from "./hotkeys";
import { installMarks } from "./marks";
import { installMenus } from "./menus";
import { installSort } from "./sort";
import { installTips } from "./tips";
import { installTrees } from "./tree";

// Widgets that handle a key themselves come before the key bindings and Escape, which only read the
// presses nobody handled.
const behaviours = [
  installDanger,
  installEditFields,
  installMenus,
  installComboBoxes,
  installTrees,
  installFacets,
  installGutters,
  installMarks,
  installCopy,
  installSort,
  installTips,
  installEscape,
  installHotkeys,
];

// Installs every behaviour on `document`; answers the function that takes them all away again.
export function installToolkit(document: Document): () => void {
  const removers = behaviours.map((install) => install(document));
  return () => {
    for (const remove of removers.reverse()) remove();
  };
}

export { setAlertSink } from "./alerts";
export { copyText } from "./clipboard";
export { debounce, settleMs, type DebouncedFunction } from "./debounce";
export { formatDate, formatNumber, formatPercent, formatSize, middleSplit, relativeWhen, sizeParts } from "./formats";
export { fuzzyRank, fuzzyScore, fuzzyTarget, wordsOf } from "./fuzzy";
export { closeMenus, openMenu } from "./menus";
export { clearAllMarks } from "./marks";
export { chartTip, type chartTipContent, type chartTipRow, type chartTipSource } from "./tips";
export { virtualRows, type virtualOptions, type virtualRange, type virtualRowsController } from "./virtual";
export type { saveDetail } from "./editfield";
export type { facetState } from "./facets";
