// The page-wide failure registry, and the status and alert lines that report results.

export type lineKind = "ok" | "danger";

export interface statusLine {
  kind: lineKind;
  message: string;
}

// The alert line also knows whose failure it shows, so that it can go once that failure no longer holds.
export interface alertLine extends statusLine {
  purpose?: string;
}

class failureRegistry {
  // Purpose word to the message of its last failure.
  failures: Record<string, string> = $state({});
  // When the last success was shown (ms since the epoch), 0 before any.
  answeredAt = $state(0);
  // Set by export while a save runs; the status bar shows it.
  exporting = $state(false);
  // The screens whose queries run now; a screen that goes away takes itself out.
  #querying = $state.raw(new Set<object>());
  // Stops the running save, while there is one; the status bar offers it as "stop".
  stopExport: (() => void) | undefined = $state.raw();
  // The last success message, and the last failure until the user closes it or it no longer holds.
  status: statusLine | undefined = $state();
  alert: alertLine | undefined = $state();

  reportSuccess(purpose: string, message: string): void {
    delete this.failures[purpose];
    this.status = { kind: "ok", message };
    this.answeredAt = Date.now();
  }

  // The purpose's last failure no longer holds (its state was read again without one); the alert line showing
  // it empties too.
  clear(purpose: string): void {
    delete this.failures[purpose];
    if (this.alert?.purpose === purpose) this.alert = undefined;
  }

  reportFailure(purpose: string, message: string): void {
    this.failures[purpose] = message;
    this.alert = { kind: "danger", message, purpose };
  }

  // A failure that belongs to no purpose (an edit field's refusal): the alert line only.
  showAlert(message: string): void {
    this.alert = { kind: "danger", message };
  }

  // Whether a live screen's query runs; the status bar shows it.
  get querying(): boolean {
    return this.#querying.size > 0;
  }

  running(screen: object, on: boolean): void {
    if (this.#querying.has(screen) === on) return;
    const next = new Set(this.#querying);
    if (on) next.add(screen);
    else next.delete(screen);
    this.#querying = next;
  }

  has(purpose: string): boolean {
    return purpose in this.failures;
  }

  closeAlert(): void {
    this.alert = undefined;
  }
}

export const failures = new failureRegistry();
