// Reads and checks the command table (src/lib/command_table.json), the one
// source of the page's command names, argument keys and result forms for the
// back end and the page alike.
import { readFileSync } from "node:fs";

const MODES = new Set(["sync", "async"]);
const NAME = /^[a-z][a-z0-9_]*$/;
const KEY = /^[a-z][A-Za-z0-9]*$/;

export function readTable(path) {
  const rows = JSON.parse(readFileSync(path, "utf8"));
  if (!Array.isArray(rows)) throw new Error(`${path}: not an array`);
  const seen = new Set();
  return rows.map((row, i) => {
    const where = `${path}: row ${i + 1}`;
    const { name, mode, args, result, by } = row;
    if (typeof name !== "string" || !NAME.test(name)) throw new Error(`${where}: bad name`);
    if (seen.has(name)) throw new Error(`${where}: duplicate ${name}`);
    seen.add(name);
    if (!MODES.has(mode)) throw new Error(`${where}: bad mode`);
    if (typeof result !== "string" || result === "") throw new Error(`${where}: bad result`);
    if (!Number.isInteger(by) || by < 1) throw new Error(`${where}: bad subsystem`);
    if (!Array.isArray(args)) throw new Error(`${where}: bad args`);
    const keys = new Set();
    const parsed = args.map((a) => {
      const [key, type, flag] = a;
      if (typeof key !== "string" || !KEY.test(key) || keys.has(key)) throw new Error(`${where}: bad key`);
      keys.add(key);
      if (typeof type !== "string" || type === "") throw new Error(`${where}: bad type of ${key}`);
      if (flag !== undefined && flag !== "optional") throw new Error(`${where}: bad flag of ${key}`);
      if (a.length > 3) throw new Error(`${where}: extra fields in ${key}`);
      return { key, type, optional: flag === "optional" };
    });
    return { name, mode, args: parsed, result, by };
  });
}
