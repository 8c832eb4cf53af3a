// Runs the chosen statements of the console one after another and keeps what the latest run shows: its
// answer with column widths, error, summary and state. Runs may overlap; only the latest touches the screen.
import { failureText as callFailure } from "../../lib/bridge";
import { items, type Answer } from "../../lib/records";
import type { columnSize } from "../browser/session";
import { cellText, columnWidth } from "../browser/cells";
import { answerTip, failureText, hasHeaders, successText, summaryText } from "./outcomes";

export type outcome = "running" | "ok" | "danger";

// What the runner needs from the screen: the backend, ask numbers and the status lines.
export interface runHost {
  query(statement: string, ask: number): Promise<Answer>;
  nextAsk(): number;
  success(message: string): void;
  failure(message: string): void;
  // A statement wrote data or changed the schema.
  changed(): void;
  now(): number;
}

// The outcome markers of one run's statements: `mark` sets statement `index`'s, `clear` removes them all.
export interface runMarks {
  mark(index: number, outcome: outcome, tip: string): void;
  clear(): void;
}

export const nothingToRun = "nothing to run: the cursor is before the first statement";

// The widths of an answer's columns, by the rule of the table browser with the header name as label.
export function answerWidths(answer: Answer): columnSize[] {
  const rows = items(answer.page.rows);
  return items(answer.page.headers).map((header, at) =>
    columnWidth(
      header.name,
      rows.map((row) => cellText(row[at] ?? null, header.kind, header.name)),
    ),
  );
}

export class consoleRunner {
  latest = 0;
  running = $state(false);
  // How the last complete run ended: "done", "failed", or "idle" before any.
  ended: "idle" | "done" | "failed" = $state("idle");
  answer: Answer | undefined = $state.raw();
  widths: columnSize[] = $state.raw([]);
  error = $state("");
  summary = $state("");

  constructor(private readonly host: runHost) {}

  get stateWord(): "running" | "failed" | "done" | "idle" {
    return this.running ? "running" : this.ended;
  }

  async run(statements: string[], marks: runMarks): Promise<void> {
    const { host } = this;
    if (statements.length === 0) {
      host.failure(nothingToRun);
      return;
    }
    const begun = host.now();
    const ask = host.nextAsk();
    this.latest = ask;
    this.running = true;
    marks.clear();
    let written = 0;
    let changed = false;
    let last: Answer | undefined;
    for (const [index, statement] of statements.entries()) {
      marks.mark(index, "running", "running");
      let answer: Answer;
      try {
        answer = await host.query(statement, index === 0 ? ask : host.nextAsk());
      } catch (failure) {
        const error = callFailure(failure);
        marks.mark(index, "danger", error);
        if (this.latest !== ask) return;
        this.fail(failureText({ failed: index + 1, total: statements.length, written }, error), changed);
        return;
      }
      marks.mark(index, "ok", answerTip(answer));
      if (this.latest !== ask) return;
      written += answer.written;
      if (!hasHeaders(answer)) changed = true;
      this.show(answer);
      last = answer;
    }
    this.error = "";
    this.summary = summaryText(statements.length, written);
    host.success(successText(this.summary, last, host.now() - begun));
    this.finish("done", changed);
  }

  private show(answer: Answer): void {
    this.answer = answer;
    this.widths = answerWidths(answer);
  }

  private fail(text: string, changed: boolean): void {
    this.answer = undefined;
    this.widths = [];
    this.error = text;
    this.host.failure(text);
    this.finish("failed", changed);
  }

  private finish(ended: "done" | "failed", changed: boolean): void {
    this.running = false;
    this.ended = ended;
    if (changed) this.host.changed();
  }
}
