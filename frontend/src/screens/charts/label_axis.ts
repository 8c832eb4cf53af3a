// Which labels of the label axis are written, and where: every c-th when they would crowd, moved
// inside the plot at its edges, and none overlapping the one written before it.
export interface placedLabel {
  index: number;
  x: number;
}

export function placeLabels(positions: readonly number[], widths: readonly number[], left: number, right: number, gap = 8): placedLabel[] {
  if (positions.length === 0) return [];
  const step = positions.length > 1 ? Math.abs(positions[1] - positions[0]) : Infinity;
  const widest = Math.max(...widths);
  const every = Math.max(1, Math.ceil((widest + gap) / step));
  const placed: placedLabel[] = [];
  let end = -Infinity;
  for (let index = 0; index < positions.length; index += every) {
    const half = widths[index] / 2;
    const x = Math.min(Math.max(positions[index], left + half), right - half);
    if (x - half < end + gap) continue;
    placed.push({ index, x });
    end = x + half;
  }
  return placed;
}
