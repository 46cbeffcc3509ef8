// Registry of built-in function descriptors.
import { colorFromHex } from './values.mjs';

export const BUILTINS = Object.create(null);

function parseDefault(s) {
  if (s === 'true') return true;
  if (s === 'false') return false;
  if (s === 'na') return null;
  if (s.charAt(0) === '#') return colorFromHex(s);
  if (s.charAt(0) === "'") return s.slice(1, -1);
  return Number(s);
}

// The space-separated words of a text (what trim().split(/\s+/) gives for a non-blank one), without
// a regular expression: this runs for every built-in each time the interpreter starts.
function words(text) {
  const out = [];
  let start = -1;
  for (let i = 0; i <= text.length; i++) {
    const c = i < text.length ? text.charCodeAt(i) : 32;
    const space = c === 32 || c === 9 || c === 10 || c === 13;
    if (space) {
      if (start >= 0) out.push(text.slice(start, i));
      start = -1;
    } else if (start < 0) start = i;
  }
  return out;
}

// Parameter spec: "name" plus flags: ! required, ^ simple, $ constant, @high / @low source
// default, =value default (true, false, na, a number, #hex colour or 'text').
export function parseParams(spec) {
  if (!spec) return [];
  return words(spec).map(function (tok) {
    const p = {};
    let rest = tok;
    const eq = rest.indexOf('=');
    if (eq >= 0) {
      p.def = parseDefault(rest.slice(eq + 1));
      rest = rest.slice(0, eq);
    }
    const at = rest.indexOf('@');
    if (at >= 0) {
      p.src = rest.slice(at + 1);
      rest = rest.slice(0, at);
    }
    for (;;) {
      const f = rest.charAt(rest.length - 1);
      if (f === '!') p.req = true;
      else if (f === '^') p.simple = true;
      else if (f === '$') p.constant = true;
      else break;
      rest = rest.slice(0, -1);
    }
    p.name = rest;
    return p;
  });
}

export function define(name, params, opts, fn) {
  const d = {
    name: name,
    params: parseParams(params),
    returns: opts.returns || 'float',
    tuple: opts.tuple || 0,
    stateful: !!opts.stateful,
    output: !!opts.output,
    variadic: !!opts.variadic,
    ignored: opts.ignored || [],
    unsupportedArgs: opts.unsupportedArgs || [],
    sigs: opts.sigs || null,
    fn: fn,
  };
  if (opts.constAll) {
    const keep = opts.constExcept || [];
    d.params.forEach(function (p) { if (keep.indexOf(p.name) < 0) p.constant = true; });
  }
  BUILTINS[name] = d;
  return d;
}

export function lookupBuiltin(name) {
  return Object.prototype.hasOwnProperty.call(BUILTINS, name) ? BUILTINS[name] : null;
}
