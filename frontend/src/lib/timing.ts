// Notes when an answer reaches the page as a user-timing measure from the call's start, so that the
// bridge's time and the time the page then takes to draw the answer can be told apart (bench/ reads
// them). Only the latest measure of each name is kept.
export function noteAnswer(name: string, started: number): void {
  if (typeof performance.measure !== "function") return;
  performance.clearMeasures(name);
  performance.measure(name, { start: started, end: performance.now() });
}
