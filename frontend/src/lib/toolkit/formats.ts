// The page's number, size and time texts, the same on every screen.
import { timeFormat } from "d3";

// Whole numbers in full, fractions to three significant digits: of the two roundings the one that keeps
// more precision wins. (`roundingPriority` is newer than the TypeScript library this page targets.)
const numbers = new Intl.NumberFormat("en-US", {
  maximumSignificantDigits: 3,
  maximumFractionDigits: 0,
  roundingPriority: "morePrecision",
} as Intl.NumberFormatOptions);

const compact = new Intl.NumberFormat("en-US", { notation: "compact", maximumSignificantDigits: 3 });

// A large count in a few characters, its unit apart: "950", "12.3 K", "100 M", "1.5 B".
export function formatCompact(value: number): string {
  return compact
    .formatToParts(value)
    .map((part) => (part.type === "compact" ? ` ${part.value}` : part.value))
    .join("");
}

const percents = new Intl.NumberFormat("en-US", { style: "percent", maximumFractionDigits: 0 });

// A number as every screen shows it: "1,234,567", "12.3", "0.0123".
export function formatNumber(value: number): string {
  return numbers.format(value);
}

// A share (1 is the whole) as a percentage without fraction digits: "26%".
export function formatPercent(share: number): string {
  return percents.format(share);
}

const sizeUnits = ["B", "KiB", "MiB", "GiB", "TiB", "PiB"];

// A byte count as a figure and its binary unit, for screens that style them apart.
export function sizeParts(bytes: number): [figure: string, unit: string] {
  let value = bytes;
  let unit = 0;
  while (Math.abs(value) >= 1024 && unit < sizeUnits.length - 1) {
    value /= 1024;
    unit++;
  }
  return [formatNumber(value), sizeUnits[unit]];
}

// A byte count as one text: "1.5 KiB".
export function formatSize(bytes: number): string {
  return sizeParts(bytes).join(" ");
}

const dateTime = timeFormat("%Y-%m-%d %H:%M:%S");
const dateOnly = timeFormat("%Y-%m-%d");

// A moment in local time: "2024-03-09 14:05:00".
export function formatDate(moment: Date | number): string {
  return dateTime(typeof moment === "number" ? new Date(moment) : moment);
}

const graphemes = new Intl.Segmenter("en", { granularity: "grapheme" });
// Texts of printable Latin-1 alone, where every code unit is a grapheme of its own: these are cut
// without the segmenter, which costs tens of microseconds a text (a facet pane cuts over a thousand).
const singleUnits = /^[\x20-\x7e\xa0-\xff]*$/;

// A text cut at its middle grapheme (the first half rounded up), so that the style sheet can shorten
// it in the middle; joined again the halves are the text.
export function middleSplit(text: string): [first: string, rest: string] {
  if (singleUnits.test(text)) {
    const half = Math.ceil(text.length / 2);
    return [text.slice(0, half), text.slice(half)];
  }
  const pieces = Array.from(graphemes.segment(text), (piece) => piece.segment);
  const half = Math.ceil(pieces.length / 2);
  return [pieces.slice(0, half).join(""), pieces.slice(half).join("")];
}

const relative = new Intl.RelativeTimeFormat("en", { style: "narrow", numeric: "always" });
const second = 1000;
const minute = 60 * second;
const hour = 60 * minute;
const day = 24 * hour;

// How long ago `at` was, seen at `now` (both in milliseconds): whole seconds, minutes, hours or days,
// rounded down ("5s ago", "3h ago"); from seven days on the date of `at` ("2024-03-09"). 0 is "never":
// "-".
export function relativeWhen(at: number, now: number): string {
  if (at === 0) return "-";
  const elapsed = Math.max(0, now - at);
  if (elapsed >= 7 * day) return dateOnly(new Date(at));
  if (elapsed >= day) return relative.format(-Math.floor(elapsed / day), "day");
  if (elapsed >= hour) return relative.format(-Math.floor(elapsed / hour), "hour");
  if (elapsed >= minute) return relative.format(-Math.floor(elapsed / minute), "minute");
  // -0 reads "0s ago"; +0 would read "in 0s".
  return relative.format(-Math.floor(elapsed / second), "second");
}
