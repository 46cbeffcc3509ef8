// The pairing payload as QR modules, and the dark runs of each row that the
// picture draws as rectangles.
import qrcode from "qrcode-generator";

/** The module matrix of `text` at error-correction level M, or null when it does not fit a QR code. */
export function qrModules(text: string): boolean[][] | null {
  if (!text) return null;
  try {
    const code = qrcode(0, "M");
    // The encoder reads one byte per character: hand it the UTF-8 bytes.
    const bytes = new TextEncoder().encode(text);
    code.addData(String.fromCharCode(...bytes), "Byte");
    code.make();
    const n = code.getModuleCount();
    return Array.from({ length: n }, (_, r) => Array.from({ length: n }, (_, c) => code.isDark(r, c)));
  } catch {
    return null;
  }
}

export interface Run {
  row: number;
  col: number;
  len: number;
}

/** Every maximal run of dark modules in each row. */
export function darkRuns(modules: boolean[][]): Run[] {
  const runs: Run[] = [];
  modules.forEach((row, r) => {
    let c = 0;
    while (c < row.length) {
      if (!row[c]) {
        c += 1;
        continue;
      }
      const start = c;
      while (c < row.length && row[c]) c += 1;
      runs.push({ row: r, col: start, len: c - start });
    }
  });
  return runs;
}
