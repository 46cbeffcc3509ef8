// Reads and checks the records description (src/lib/command_records.json):
// the JSON form of every record and enumeration that the command table names,
// and of the records nested in them. The back end's contract test and the
// page's record types both come from it.
//
//   "enums":   name -> the enumeration's texts, in order
//   "records": name -> a list of members, in written order, or a tagged
//              union {"tag": key, "variants": {text: members or record name}}
//              whose tag member comes first, then the variant's members
//
// A member is [key, type] or [key, type, flags]. Types: string, boolean,
// number (any JSON number), u8, u16, u32, u64, i32, i64 (integers of that
// width), any (free JSON), a record or enumeration name, "array of T",
// "map of T" (an object with free keys), "[A, B]" (a fixed array), and
// "T or null". Flags:
//   {"optional": true}  may be missing; the writer leaves it out when absent
//   {"default": X}      may be missing on reading, which then takes X; the
//                       writer always writes it, unless also "omitted": true
//                       (then only when it differs from X)
//   {"input": true}     read from the page, never written (with "optional")
import { readFileSync } from "node:fs";

const PRIMITIVES = new Set(["string", "boolean", "number", "u8", "u16", "u32", "u64", "i32", "i64", "any"]);
const NAME = /^[A-Za-z][A-Za-z0-9]*(::[A-Za-z][A-Za-z0-9]*)*$/;
const KEY = /^[A-Za-z][A-Za-z0-9_]*$/;
const FLAGS = new Set(["optional", "default", "omitted", "input"]);

// A type text as a tree: {kind: "prim"|"named"|"array"|"map"|"tuple", ...}
// with `nullable` on the outermost level.
export function parseType(text) {
  let t = text.trim();
  let nullable = false;
  const m = /^(.*) or null$/.exec(t);
  if (m) {
    nullable = true;
    t = m[1].trim();
  }
  const inner = parseInner(t, text);
  return { ...inner, nullable };
}

function parseInner(t, whole) {
  if (t.startsWith("array of ")) return { kind: "array", item: parseType(t.slice(9)) };
  if (t.startsWith("map of ")) return { kind: "map", item: parseType(t.slice(7)) };
  if (t.startsWith("[") && t.endsWith("]")) {
    const items = t
      .slice(1, -1)
      .split(",")
      .map((x) => parseType(x));
    if (items.length < 2) throw new Error(`type ${JSON.stringify(whole)}: a fixed array needs two items or more`);
    return { kind: "tuple", items };
  }
  if (PRIMITIVES.has(t)) return { kind: "prim", name: t };
  if (NAME.test(t)) return { kind: "named", name: t };
  throw new Error(`type ${JSON.stringify(whole)} is not understood`);
}

function namesIn(type, out = []) {
  if (type.kind === "named") out.push(type.name);
  if (type.kind === "array" || type.kind === "map") namesIn(type.item, out);
  if (type.kind === "tuple") for (const i of type.items) namesIn(i, out);
  return out;
}

function readMembers(list, where) {
  if (!Array.isArray(list)) throw new Error(`${where}: members must be a list`);
  const keys = new Set();
  return list.map((m) => {
    if (!Array.isArray(m) || m.length < 2 || m.length > 3) throw new Error(`${where}: bad member ${JSON.stringify(m)}`);
    const [key, typeText, flags = {}] = m;
    if (typeof key !== "string" || !KEY.test(key) || keys.has(key)) throw new Error(`${where}: bad key ${key}`);
    keys.add(key);
    if (typeof typeText !== "string") throw new Error(`${where}.${key}: bad type`);
    if (typeof flags !== "object" || flags === null || Array.isArray(flags)) throw new Error(`${where}.${key}: bad flags`);
    for (const f of Object.keys(flags)) if (!FLAGS.has(f)) throw new Error(`${where}.${key}: unknown flag ${f}`);
    if (flags.optional !== undefined && flags.optional !== true) throw new Error(`${where}.${key}: "optional" is true or left out`);
    if (flags.input && !flags.optional) throw new Error(`${where}.${key}: an input member is optional`);
    if (flags.omitted && !("default" in flags)) throw new Error(`${where}.${key}: "omitted" needs a default`);
    if (flags.optional && "default" in flags) throw new Error(`${where}.${key}: optional or default, not both`);
    return {
      key,
      typeText,
      type: parseType(typeText),
      optional: flags.optional === true,
      input: flags.input === true,
      hasDefault: "default" in flags,
      default: flags.default,
      omitted: flags.omitted === true,
    };
  });
}

export function readRecords(path, tableRows) {
  const doc = JSON.parse(readFileSync(path, "utf8"));
  const { enums = {}, records = {} } = doc;
  for (const k of Object.keys(doc)) if (k !== "enums" && k !== "records") throw new Error(`${path}: unknown part ${k}`);
  const out = { enums: new Map(), records: new Map() };
  for (const [name, values] of Object.entries(enums)) {
    if (!NAME.test(name)) throw new Error(`${path}: bad enumeration name ${name}`);
    if (!Array.isArray(values) || values.length === 0 || values.some((v) => typeof v !== "string"))
      throw new Error(`${path}: enumeration ${name} needs its texts`);
    if (new Set(values).size !== values.length) throw new Error(`${path}: enumeration ${name} repeats a text`);
    out.enums.set(name, values);
  }
  for (const [name, body] of Object.entries(records)) {
    const where = `${path}: ${name}`;
    if (!NAME.test(name)) throw new Error(`${where}: bad record name`);
    if (out.enums.has(name)) throw new Error(`${where}: both a record and an enumeration`);
    if (Array.isArray(body)) {
      out.records.set(name, { name, members: readMembers(body, where) });
    } else if (body && typeof body === "object" && typeof body.tag === "string" && body.variants) {
      const variants = [];
      for (const [text, v] of Object.entries(body.variants)) {
        variants.push(typeof v === "string" ? { text, ref: v } : { text, members: readMembers(v, `${where}.${text}`) });
      }
      if (variants.length < 2) throw new Error(`${where}: a union needs two variants or more`);
      out.records.set(name, { name, tag: body.tag, variants });
    } else {
      throw new Error(`${where}: neither members nor a tagged union`);
    }
  }
  // Variants naming a record take that record's members.
  for (const r of out.records.values()) {
    if (!r.variants) continue;
    for (const v of r.variants) {
      if (!v.ref) continue;
      const target = out.records.get(v.ref);
      if (!target || !target.members) throw new Error(`${path}: ${r.name}.${v.text} names ${v.ref}, not a plain record`);
      v.members = target.members;
    }
    for (const v of r.variants)
      if (v.members.some((m) => m.key === r.tag)) throw new Error(`${path}: ${r.name}.${v.text} repeats its tag`);
  }
  // Every name used is described, and every description is used.
  const used = new Set();
  const resolve = (type, where) => {
    for (const n of namesIn(type)) {
      if (!out.records.has(n) && !out.enums.has(n)) throw new Error(`${where}: ${n} is not described`);
      used.add(n);
    }
  };
  for (const r of out.records.values()) {
    const lists = r.members ? [r.members] : r.variants.filter((v) => !v.ref).map((v) => v.members);
    for (const ms of lists) for (const m of ms) resolve(m.type, `${path}: ${r.name}.${m.key}`);
    if (r.variants) for (const v of r.variants) if (v.ref) used.add(v.ref);
  }
  if (tableRows) {
    for (const row of tableRows) {
      for (const a of row.args) if (!PRIMITIVES.has(a.type)) resolve(parseType(a.type), `${row.name} argument ${a.key}`);
      for (const n of resultNames(row.result)) {
        if (!out.records.has(n) && !out.enums.has(n)) throw new Error(`${row.name}: result ${n} is not described`);
        used.add(n);
      }
    }
    for (const n of [...out.records.keys(), ...out.enums.keys()])
      if (!used.has(n)) throw new Error(`${path}: ${n} is described but nothing uses it`);
  }
  return out;
}

// The record names in a result form: "null", "string", "boolean",
// "integer", a name, "array of X", "X or null".
export function resultNames(form) {
  let m = /^array of (.+)$/.exec(form);
  if (m) return resultNames(m[1]);
  m = /^(.+) or null$/.exec(form);
  if (m) return resultNames(m[1]);
  if (["null", "string", "boolean", "integer"].includes(form)) return [];
  return [form];
}
