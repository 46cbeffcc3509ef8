/**
 * Columns for n items of width m with gap g in width w, so that the rows come
 * out even: shared by the segmented control and the metric tiles.
 */
export function columnCount(n: number, w: number, m: number, g: number): number {
  if (n <= 0) return 1;
  if (!(w > 0)) return Math.min(n, 4);
  const perRow = Math.max(1, Math.floor((w + g) / (m + g)));
  if (perRow >= n) return n;
  const rows = Math.ceil(n / perRow);
  return Math.ceil(n / rows);
}

/** Width level of the data table: 3 unmeasured or from the wide breakpoint, 2 from the narrow one, else 1. */
export function widthLevel(width: number | null, breakpoints: readonly [number, number] = [640, 900]): 1 | 2 | 3 {
  if (width === null || width >= breakpoints[1]) return 3;
  return width >= breakpoints[0] ? 2 : 1;
}
