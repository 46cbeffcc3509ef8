// node gen_ts.mjs TABLE.json RECORDS.json COMMANDS.ts RECORDS.ts: writes the
// page's command wrappers and record types. Each command is one function
// with the row's argument keys as a typed object and the row's result as its
// described type; each record of the description is one type. A key renamed
// or removed on either side fails the page's type check.
import { writeFileSync } from "node:fs";
import { readRecords, resultNames } from "./read_records.mjs";
import { readTable } from "./read_table.mjs";

const [, , tablePath, recordsPath, commandsOut, recordsOut] = process.argv;
if (!tablePath || !recordsPath || !commandsOut || !recordsOut) {
  console.error("usage: node gen_ts.mjs TABLE.json RECORDS.json COMMANDS.ts RECORDS.ts");
  process.exit(2);
}
const rows = readTable(tablePath);
const desc = readRecords(recordsPath, rows);
const str = (s) => JSON.stringify(s);

const camel = (name) => name.replace(/_([a-z0-9])/g, (_m, c) => c.toUpperCase());
const pascal = (name) => camel(name).replace(/^./, (c) => c.toUpperCase());

// The page's name of a record: its own, or for a qualified name the owner's
// word before it ("tvlink::Prefs" -> TvlinkPrefs,
// "bot::strategy::commands::CloseAllReport" -> StrategyCloseAllReport).
function tsName(name) {
  const parts = name.split("::");
  if (parts.length === 1) return name;
  const owners = parts.slice(0, -1).filter((p) => p !== "commands" && p !== "model");
  return pascal(owners[owners.length - 1]) + parts[parts.length - 1];
}
const names = new Map();
for (const n of [...desc.records.keys(), ...desc.enums.keys()]) {
  const t = tsName(n);
  if ([...names.values()].includes(t)) throw new Error(`${n}: the page name ${t} is taken`);
  names.set(n, t);
}

// Records the back end only reads (command arguments and what they hold)
// are typed as the page may send them: a member with a default may be left
// out. The others are typed as the back end writes them.
const reachable = (roots) => {
  const seen = new Set();
  const visit = (n) => {
    if (seen.has(n)) return;
    seen.add(n);
    const r = desc.records.get(n);
    if (!r) return;
    const lists = r.members ? [r.members] : r.variants.map((v) => v.members);
    for (const ms of lists) for (const m of ms) for (const x of typeNames(m.type)) visit(x);
    if (r.variants) for (const v of r.variants) if (v.ref) visit(v.ref);
  };
  for (const n of roots) visit(n);
  return seen;
};
function typeNames(t) {
  if (t.kind === "named") return [t.name];
  if (t.kind === "array" || t.kind === "map") return typeNames(t.item);
  if (t.kind === "tuple") return t.items.flatMap(typeNames);
  return [];
}
const written = reachable(rows.flatMap((r) => resultNames(r.result)));

const PRIMITIVE = { string: "string", boolean: "boolean", number: "number", any: "unknown" };
function tsType(t) {
  let s;
  if (t.kind === "prim") s = PRIMITIVE[t.name] ?? "number";
  else if (t.kind === "named") s = names.get(t.name);
  else if (t.kind === "array") s = `Array<${tsType(t.item)}>`;
  else if (t.kind === "map") s = `Record<string, ${tsType(t.item)}>`;
  else s = `[${t.items.map(tsType).join(", ")}]`;
  return t.nullable ? `${s} | null` : s;
}
const keyText = (k) => (/^[A-Za-z_$][A-Za-z0-9_$]*$/.test(k) ? k : str(k));
function memberLine(m, readView) {
  // Read by the back end only: what it would take as missing may be left out.
  const optional = m.optional || m.input || m.omitted || (readView && (m.hasDefault || m.type.nullable));
  const note = m.input ? " // sent by the page, never answered" : m.hasDefault ? ` // default ${JSON.stringify(m.default)}` : "";
  // The reader takes null for a member that may be missing.
  const type = m.optional && !m.type.nullable ? `${tsType(m.type)} | null` : tsType(m.type);
  return `${keyText(m.key)}${optional ? "?" : ""}: ${type};${note}`;
}
function body(members, readView, indent) {
  return members.map((m) => `${indent}${memberLine(m, readView)}`);
}

const rec = [];
rec.push("// Generated from src/lib/command_records.json by tools/command_table/gen_ts.mjs; do not edit.");
rec.push("");
for (const [name, values] of desc.enums) {
  rec.push(`export type ${names.get(name)} = ${values.map(str).join(" | ")};`);
  rec.push(`export const ${names.get(name).replace(/^./, (c) => c.toLowerCase())}Values = [${values.map(str).join(", ")}] as const;`);
}
rec.push("");
for (const [name, r] of desc.records) {
  const readView = !written.has(name);
  const ts = names.get(name);
  if (r.members) {
    if (r.members.length === 0) {
      rec.push(`export type ${ts} = Record<string, never>;`);
      continue;
    }
    rec.push(`export interface ${ts} {`);
    rec.push(...body(r.members, readView, "  "));
    rec.push("}");
  } else {
    const alts = r.variants.map((v) => {
      const own = `{ ${keyText(r.tag)}: ${str(v.text)} }`;
      if (v.ref) return `(${own} & ${names.get(v.ref)})`;
      if (v.members.length === 0) return own;
      return `{\n      ${keyText(r.tag)}: ${str(v.text)};\n${body(v.members, readView, "      ").join("\n")}\n    }`;
    });
    rec.push(`export type ${ts} =\n  | ${alts.join("\n  | ")};`);
  }
}
rec.push("");
rec.push("/** The command table's record names and their page types. */");
rec.push("export interface RecordTypes {");
for (const [name, ts] of names) rec.push(`  ${str(name)}: ${ts};`);
rec.push("}");
writeFileSync(recordsOut, rec.join("\n") + "\n");

// Argument types: the table's primitive names map to TypeScript; record and
// enum names to the described types.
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
  lines.push(`export function ${fn}(${param}, outside?: Outside<${res}>): Promise<${res}> {`);
  lines.push(`  return runCommand<${res}>(${str(r.name)}, COMMAND_KEYS.${r.name}, ${pass}, outside);`);
  lines.push("}");
  lines.push(`export type ${pascal(r.name)}Args = ${argsName};`);
  lines.push(`export type ${pascal(r.name)}Result = ${res};`);
  lines.push("");
}
writeFileSync(commandsOut, lines.join("\n"));
