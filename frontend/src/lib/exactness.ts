// First answers of big tables: an answer counted from a spread of the rows says so, and the exact answer is
// asked for at once and replaces it. An answer the server's read limit cut says so too; asking again would be
// cut again, so it stays.
import type { Spec } from "./records";

// What every answer that may be a first, approximate one carries.
export interface exactness {
  exact?: boolean;
  share?: number;
  // the server stopped reading at its read limit and counted what it had read
  cut?: boolean;
}

export const approximateMark = "≈";

// Whether `answer` is a first answer counted from part of the rows; answers that do not say are exact.
export function approximate(answer: exactness | undefined): boolean {
  return answer?.exact === false;
}

// "≈ from 12 % of rows" for an approximate answer, "" for an exact one; a cut one names the read limit, and
// its share only when the server said how many rows it had to read. Shares under 1 % keep one significant
// digit, so a small spread never reads as 0 %.
export function approximateNote(answer: exactness | undefined): string {
  if (!approximate(answer)) return "";
  const share = answer?.share ?? 0;
  const percent = share * 100;
  const shown = percent >= 1 ? String(Math.round(percent)) : String(Number(percent.toPrecision(1)));
  if (!answer?.cut) return `${approximateMark} from ${shown} % of rows`;
  return share > 0 ? `${approximateMark} cut at the read limit, from ${shown} % of rows` : `${approximateMark} cut at the read limit`;
}

// Whether `answer` of `spec` is a first answer whose exact one is still to ask for: not of an exact ask (its
// answer is final, whatever it says), nor cut at the read limit (the exact ask would be cut again).
export function refinable(answer: exactness | undefined, spec: Spec): boolean {
  return approximate(answer) && !answer?.cut && !spec.exact;
}

// `spec` asked for its exact answers.
export function exactly(spec: Spec): Spec {
  return { ...spec, exact: true };
}
