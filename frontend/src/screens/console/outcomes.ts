// The texts a run shows: the tips of the outcome markers, the failure of a statement, and the summary.
import { items, type Answer } from "../../lib/records";
import { formatNumber } from "../../lib/toolkit/formats";

// "1 row", "2 rows", "1,000 statements".
export function counted(count: number, noun: string): string {
  return `${formatNumber(count)} ${count === 1 ? noun : `${noun}s`}`;
}

export function hasHeaders(answer: Answer): boolean {
  return items(answer.page.headers).length > 0;
}

// What the answer of one statement shows at its marker.
export function answerTip(answer: Answer): string {
  if (!hasHeaders(answer)) return `wrote ${counted(answer.written, "row")}`;
  return counted(items(answer.page.rows).length, "row") + (answer.capped ? " capped" : "");
}

// Where a run stood when one of its statements failed: statement `failed` (from 1) of `total`, after
// `ran` statements that wrote `written` rows.
export interface failurePlace {
  failed: number;
  total: number;
  written: number;
}

export function failureText(place: failurePlace, error: string): string {
  if (place.total === 1) return `query failed: ${error}`;
  const ran = place.failed - 1;
  const after = ran === 0 ? "" : ` after ${ran} ran and wrote ${counted(place.written, "row")}`;
  return `statement ${place.failed} of ${place.total} failed${after}: ${error}`;
}

export function summaryText(statements: number, written: number): string {
  return `ran ${counted(statements, "statement")}, wrote ${counted(written, "row")}`;
}

// The status line after a complete run: the summary, the last answer's rows, and the time taken.
export function successText(summary: string, last: Answer | undefined, ms: number): string {
  const rows = last && hasHeaders(last) ? `, ${counted(items(last.page.rows).length, "row")}${last.capped ? " capped" : ""}` : "";
  return `${summary}${rows} in ${Math.round(ms)}ms`;
}

// The result panel's count, always in the plural: "-" without an answer or for one without headers.
export function rowsText(answer: Answer | undefined): string {
  if (!answer || !hasHeaders(answer)) return "- rows";
  return `${formatNumber(items(answer.page.rows).length)} rows`;
}
