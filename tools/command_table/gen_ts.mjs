// node gen_ts.mjs TABLE.json OUT.ts: writes the page's command wrappers from
// the command table, one function per command with the row's argument keys
// as a typed object, so a renamed or removed key fails the page's build.
import { writeFileSync } from "node:fs";
import { readTable } from "./read_table.mjs";

const [, , tablePath, outPath] = process.argv;
if (!tablePath || !outPath) {
  console.error("usage: node gen_ts.mjs TABLE.json OUT.ts");
  process.exit(2);
}
const rows = readTable(tablePath);
const str = (s) => JSON.stringify(s);

const camel = (name) => name.replace(/_([a-z0-9])/g, (_m, c) => c.toUpperCase());
const pascal = (name) => camel(name).replace(/^./, (c) => c.toUpperCase());

// Argument types: the table's primitive names map to TypeScript; record and
// enum names go through the page's type map, `unknown` until a feature
// module fills them in.
const PRIMITIVE_ARG = { string: "string", boolean: "boolean", number: "number", u32: "number", u64: "number" };
const argType = (type) => PRIMITIVE_ARG[type] ?? `Rec<${str(type)}>`;

// Result forms: "null", "string", "boolean", "integer", a record name,
// "array of X", "X or null".
function resultType(form) {
  if (form === "null") return "null";
  if (form === "string") return "string";
  if (form === "boolean") return "boolean";
  if (form === "integer") return "number";
  let m = /^array of (.+)$/.exec(form);
  if (m) return `Array<${resultType(m[1])}>`;
  m = /^(.+) or null$/.exec(form);
  if (m) return `${resultType(m[1])} | null`;
  if (!/^[A-Za-z][A-Za-z0-9:]*$/.test(form)) throw new Error(`unknown result form ${str(form)}`);
  return `Rec<${str(form)}>`;
}

const lines = [];
lines.push("// Generated from src/lib/command_table.json by tools/command_table/gen_ts.mjs; do not edit.");
lines.push('import { runCommand, type Rec } from "./invoke";');
lines.push("");
lines.push("/** Every command's argument keys in the order the back end reads them. */");
lines.push("export const COMMAND_KEYS = {");
for (const r of rows) lines.push(`  ${r.name}: [${r.args.map((a) => str(a.key)).join(", ")}],`);
lines.push("} as const;");
lines.push("");
lines.push("export type CommandName = keyof typeof COMMAND_KEYS;");
lines.push("");
lines.push("/** Every command's result form as the table names it. */");
lines.push("export const COMMAND_RESULTS: Record<CommandName, string> = {");
for (const r of rows) lines.push(`  ${r.name}: ${str(r.result)},`);
lines.push("};");
lines.push("");
lines.push("export interface CommandArgs {");
for (const r of rows) {
  const fields = r.args.map((a) => (a.optional ? `${a.key}?: ${argType(a.type)} | null` : `${a.key}: ${argType(a.type)}`));
  lines.push(fields.length ? `  ${r.name}: { ${fields.join("; ")} };` : `  ${r.name}: Record<string, never>;`);
}
lines.push("}");
lines.push("");
lines.push("export interface CommandResults {");
for (const r of rows) lines.push(`  ${r.name}: ${resultType(r.result)};`);
lines.push("}");
lines.push("");
lines.push("/** A stand-in answer outside the desktop shell; without one the call rejects there. */");
lines.push("export type Outside<T> = () => T;");
lines.push("");
for (const r of rows) {
  const fn = camel(r.name);
  const argsName = `CommandArgs[${str(r.name)}]`;
  const res = `CommandResults[${str(r.name)}]`;
  const allOptional = r.args.every((a) => a.optional);
  const param = r.args.length === 0 ? `_args: ${argsName} = {}` : allOptional ? `args: ${argsName} = {}` : `args: ${argsName}`;
  const pass = r.args.length === 0 ? "{}" : "args";
  lines.push(`/** \`${r.name}\` → ${r.result} */`);
  lines.push(`export function ${fn}<T = ${res}>(${param}, outside?: Outside<T>): Promise<T> {`);
  lines.push(`  return runCommand<T>(${str(r.name)}, COMMAND_KEYS.${r.name}, ${pass}, outside);`);
  lines.push("}");
  lines.push(`export type ${pascal(r.name)}Args = ${argsName};`);
  lines.push("");
}
writeFileSync(outPath, lines.join("\n"));
