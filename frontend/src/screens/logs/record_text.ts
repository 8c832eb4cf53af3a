// How one log record reads on the screen: its key, its time column, its attributes as key=value pairs,
// the value of one attribute column, its level's style and its copied line.
import type { LogsRecord } from "../../lib/records";

// Picks and the detail pane find a record by these four texts.
export function recordKey(record: LogsRecord): string {
  return [record.stream, record.ts, record.scope, record.log].join("\u0000");
}

// The `ts` within a key: a record of another `ts` is told apart from the key without building its own,
// which matters when thousands of records are searched on every live tick.
export function keyTs(key: string): string {
  return key.split("\u0000")[1] ?? "";
}

const isoTime = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?\s*(Z|[+-]\d{2}(?::?\d{2})?)?$/i;
const two = (n: number) => String(n).padStart(2, "0");

// The milliseconds since the epoch of a time text as the server writes it; NaN when it is none.
// Written out by hand: the fraction may hold six digits, and a text without a zone is local time.
export function timeOf(ts: string): number {
  const found = isoTime.exec(ts.trim());
  if (!found) return NaN;
  const [, year, month, day, hours, minutes, seconds, fraction = "", zone] = found;
  const ms = Number(fraction.padEnd(3, "0").slice(0, 3));
  const parts = [Number(year), Number(month) - 1, Number(day), Number(hours), Number(minutes), Number(seconds), ms] as const;
  if (!zone) return new Date(...parts).getTime();
  const utc = Date.UTC(...parts);
  if (zone.toUpperCase() === "Z") return utc;
  const sign = zone.startsWith("-") ? -1 : 1;
  const digits = zone.slice(1).replace(":", "");
  const offset = Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4) || "0");
  return utc - sign * offset * 60_000;
}

// "MM-DD hh:mm:ss.mmm" in local time; a text that is not a time is shown as it is.
export function timeColumn(ts: string): string {
  const at = timeOf(ts);
  if (Number.isNaN(at)) return ts;
  const date = new Date(at);
  const clock = `${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
  return `${two(date.getMonth() + 1)}-${two(date.getDate())} ${clock}.${String(date.getMilliseconds()).padStart(3, "0")}`;
}

export type pair = [key: string, value: string];

function parseAttrs(attrs: string): unknown {
  try {
    return JSON.parse(attrs);
  } catch {
    return undefined;
  }
}

function leafText(value: unknown): string {
  return typeof value === "string" ? value : JSON.stringify(value);
}

// The attributes as key and value pairs: nested objects give dotted keys; leaves are written as they
// are when text, else as JSON. A text that is not a JSON object gives no pairs.
export function flattenAttrs(attrs: string): pair[] {
  const parsed = parseAttrs(attrs);
  const pairs: pair[] = [];
  const walk = (value: unknown, prefix: string) => {
    if (value && typeof value === "object" && !Array.isArray(value)) {
      for (const [key, inner] of Object.entries(value)) walk(inner, prefix ? `${prefix}.${key}` : key);
    } else if (prefix) {
      pairs.push([prefix, leafText(value)]);
    }
  };
  if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) walk(parsed, "");
  return pairs;
}

export function pairsText(pairs: readonly pair[]): string {
  return pairs.map(([key, value]) => `${key}=${value}`).join(" ");
}

// A record's pairs text, read once per record: rows are drawn again on every scroll.
const pairsRead = new WeakMap<LogsRecord, string>();

export function pairsOf(record: LogsRecord): string {
  let text = pairsRead.get(record);
  if (text === undefined) {
    text = pairsText(flattenAttrs(record.attrs));
    pairsRead.set(record, text);
  }
  return text;
}

// The value of the attribute at a dotted path: a leaf as its text, an object as JSON; undefined when
// the record has none.
export function attrValue(attrs: string, path: string): string | undefined {
  let at: unknown = parseAttrs(attrs);
  const steps = path.split(".");
  for (let step = 0; step < steps.length; step++) {
    if (!at || typeof at !== "object" || Array.isArray(at)) return undefined;
    const object = at as Record<string, unknown>;
    // A key that itself holds dots is taken whole before walking into objects.
    const rest = steps.slice(step).join(".");
    if (rest in object) return leafText(object[rest]);
    at = object[steps[step]];
  }
  return at === undefined ? undefined : leafText(at);
}

export type levelLook = "plain" | "dimmed" | "warn" | "danger";

export function levelStyle(level: string): levelLook {
  switch (level.toUpperCase()) {
    case "INFO":
      return "dimmed";
    case "WARN":
      return "warn";
    case "ERROR":
      return "danger";
    default:
      return "plain";
  }
}

// The record as one copied line: ts, stream, level, scope ("-" when empty), message, then its pairs.
export function copyLine(record: LogsRecord): string {
  const pairs = pairsOf(record);
  const parts = [record.ts, record.stream, record.level, record.scope || "-", record.log];
  if (pairs) parts.push(pairs);
  return parts.join(" ");
}
