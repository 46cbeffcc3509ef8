// A whole record built from the records description, for tests that name
// only the members they are about: each member takes its default, else the
// empty value of its type (0, "", false, null, [], {}, the first text of an
// enumeration, the first variant of a union).
import description from "../../../src/lib/command_records.json";
import type { RecordTypes } from "../../src/bridge/records.gen";

type Member = [string, string, { default?: unknown; optional?: boolean; input?: boolean }?];
type Body = Member[] | { tag: string; variants: Record<string, Member[] | string> };

const enums = description.enums as Record<string, string[]>;
const records = description.records as unknown as Record<string, Body>;

function empty(type: string): unknown {
  const t = type.trim();
  if (t.endsWith(" or null")) return null;
  if (t.startsWith("array of ")) return [];
  if (t.startsWith("map of ")) return {};
  if (t.startsWith("[")) return t.slice(1, -1).split(",").map((x) => empty(x));
  if (t === "string") return "";
  if (t === "boolean") return false;
  if (t === "any") return null;
  if (t === "number" || /^[ui]\d+$/.test(t)) return 0;
  if (enums[t]) return enums[t][0];
  return build(t);
}

function members(list: Member[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, type, flags] of list) {
    if (flags?.optional || flags?.input) continue;
    out[key] = flags && "default" in flags ? structuredClone(flags.default) : empty(type);
  }
  return out;
}

function build(name: string): Record<string, unknown> {
  const body = records[name];
  if (!body) throw new Error(`${name} is not described`);
  if (Array.isArray(body)) return members(body);
  const [text, v] = Object.entries(body.variants)[0];
  return { [body.tag]: text, ...members(typeof v === "string" ? (records[v] as Member[]) : v) };
}

/** What a test names of a record: any members, and of a nested record any of its members. */
export type Some<T> = T extends readonly (infer U)[] ? Some<U>[] : T extends object ? { [K in keyof T]?: Some<T[K]> } : T;

const isPlain = (v: unknown): v is Record<string, unknown> => !!v && typeof v === "object" && !Array.isArray(v);

// A value the test gave for a member: the records in it completed.
function completed(type: string, value: unknown): unknown {
  const t = type.trim().replace(/ or null$/, "");
  if (t.startsWith("array of ") && Array.isArray(value)) return value.map((v) => completed(t.slice(9), v));
  if (t.startsWith("map of ") && isPlain(value)) return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, completed(t.slice(7), v)]));
  return records[t] && isPlain(value) ? merged(t, value) : value;
}

function typeOf(name: string, value: Record<string, unknown>, key: string): string | null {
  const body = records[name];
  if (!body) return null;
  let list: Member[];
  if (Array.isArray(body)) list = body;
  else {
    const v = body.variants[String(value[body.tag])] ?? Object.values(body.variants)[0];
    list = typeof v === "string" ? (records[v] as Member[]) : v;
  }
  return list.find((m) => m[0] === key)?.[1] ?? null;
}

function merged(name: string, over: Record<string, unknown>): Record<string, unknown> {
  const body = records[name];
  // A union takes the variant the test names.
  let base = build(name);
  if (!Array.isArray(body) && typeof over[body.tag] === "string" && over[body.tag] !== base[body.tag]) {
    const v = body.variants[over[body.tag] as string];
    base = { [body.tag]: over[body.tag], ...members(typeof v === "string" ? (records[v] as Member[]) : v) };
  }
  const out: Record<string, unknown> = { ...base };
  for (const [key, value] of Object.entries(over)) {
    const type = typeOf(name, { ...base, ...over }, key);
    out[key] = type ? completed(type, value) : value;
  }
  return out;
}

export function blank<N extends keyof RecordTypes>(name: N, over: Some<RecordTypes[N]> = {} as Some<RecordTypes[N]>): RecordTypes[N] {
  return merged(name, over as Record<string, unknown>) as RecordTypes[N];
}
