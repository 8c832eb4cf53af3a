// Where the toolkit's own failures go (a failed save of an edit field): the frame's alert line.
type alertSink = (message: string) => void;

let sink: alertSink | null = null;

// The frame names its alert line here once; until then failures stay where they happened.
export function setAlertSink(next: alertSink | null): void {
  sink = next;
}

export function reportAlert(message: string): void {
  sink?.(message);
}
