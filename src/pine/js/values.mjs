// Run-time values: na is null, numbers are doubles, colours {r,g,b,t}, tuples arrays.
import { numText } from './errors.mjs';

export const NA = null;

export function isColor(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v) && typeof v.r === 'number' && v.h === undefined;
}
export function isHandle(v) {
  return v !== null && typeof v === 'object' && !Array.isArray(v) && v.h !== undefined;
}

export function toNum(v) {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null;
  if (v === true) return 1;
  if (v === false) return 0;
  return null;
}

export function truthy(v) {
  if (v === null || v === undefined) return false;
  if (typeof v === 'boolean') return v;
  if (typeof v === 'number') return v !== 0 && !Number.isNaN(v);
  return true;
}

export function fin(x) { return typeof x === 'number' && Number.isFinite(x) ? x : null; }

const NUMERIC_TEXT = /^[ \t]*[+-]?(\d+\.?\d*([eE][+-]?\d+)?|\.\d+([eE][+-]?\d+)?)[ \t]*$/;
function readNumber(s) { return NUMERIC_TEXT.test(s) ? Number(s) : null; }

export function valuesEqual(a, b) {
  if (isColor(a) && isColor(b)) return a.r === b.r && a.g === b.g && a.b === b.b && a.t === b.t;
  if (typeof a === 'boolean' || typeof b === 'boolean') return truthy(a) === truthy(b);
  if (typeof a !== typeof b) return false;
  return a === b;
}

export function compare(op, a, b, version) {
  const naResult = version >= 6 ? false : null;
  if (a === null || b === null) return naResult;
  if (op === '==') return valuesEqual(a, b);
  if (op === '!=') return !valuesEqual(a, b);
  let x;
  let y;
  if (typeof a === 'string' && typeof b === 'string') {
    x = a;
    y = b;
  } else {
    if (typeof a === 'string') {
      x = readNumber(a);
      y = toNum(b);
      if (y === null) return naResult;
      if (x === null) return false;
    } else if (typeof b === 'string') {
      x = toNum(a);
      if (x === null) return naResult;
      y = readNumber(b);
      if (y === null) return false;
    } else {
      x = toNum(a);
      y = toNum(b);
      if (x === null || y === null) return naResult;
    }
  }
  switch (op) {
    case '<': return x < y;
    case '>': return x > y;
    case '<=': return x <= y;
    default: return x >= y;
  }
}

export function arith(op, a, b, intDiv) {
  if (typeof a === 'string' || typeof b === 'string') {
    if (op === '+' && typeof a === 'string' && typeof b === 'string') return a + b;
    return null;
  }
  const x = toNum(a);
  const y = toNum(b);
  if (x === null || y === null) return null;
  switch (op) {
    case '+': return fin(x + y);
    case '-': return fin(x - y);
    case '*': return fin(x * y);
    case '/':
      if (y === 0) return null;
      if (intDiv) return fin(Math.trunc(x / y));
      return fin(x / y);
    default:
      if (y === 0) return null;
      return fin(x % y);
  }
}

export function binaryOp(op, a, b, version, intDiv) {
  if (op === 'and') return truthy(a) && truthy(b);
  if (op === 'or') return truthy(a) || truthy(b);
  if (op === '==' || op === '!=' || op === '<' || op === '>' || op === '<=' || op === '>=') {
    return compare(op, a, b, version);
  }
  return arith(op, a, b, intDiv);
}

export function unaryOp(op, v, version) {
  if (op === 'not') {
    if (v === null) return version >= 6 ? true : null;
    return !truthy(v);
  }
  const n = toNum(v);
  if (n === null) return null;
  return op === '-' ? -n : n;
}

// Colours.
export function colorFromHex(text) {
  const h = text.charAt(0) === '#' ? text.slice(1) : text;
  const r = parseInt(h.slice(0, 2), 16);
  const g = parseInt(h.slice(2, 4), 16);
  const b = parseInt(h.slice(4, 6), 16);
  const a = h.length === 8 ? parseInt(h.slice(6, 8), 16) : 255;
  return { r: r, g: g, b: b, t: (255 - a) / 255 * 100 };
}

function hex2(x) {
  let n = Math.round(x);
  if (!(n >= 0)) n = 0;
  if (n > 255) n = 255;
  const s = n.toString(16).toUpperCase();
  return s.length < 2 ? '0' + s : s;
}

export function colorToHex(c) {
  return '#' + hex2(c.r) + hex2(c.g) + hex2(c.b) + hex2((100 - c.t) / 100 * 255);
}

// Number texts.
export function fixedText(n, d) {
  if (Math.abs(n) >= 1e21) return numText(n);
  // toFixed stops at 100 decimals; a longer format pattern writes 100.
  return n.toFixed(d > 100 ? 100 : d);
}

export function fixedDecimals(n, min, max) {
  let s = fixedText(n, max);
  if (max > min && s.indexOf('.') >= 0 && !/e/.test(s)) {
    let dec = s.length - s.indexOf('.') - 1;
    while (dec > min && s.charAt(s.length - 1) === '0') {
      s = s.slice(0, -1);
      --dec;
    }
    if (s.charAt(s.length - 1) === '.') s = s.slice(0, -1);
  }
  if (/^-0(\.0*)?$/.test(s)) s = s.slice(1);
  return s;
}
