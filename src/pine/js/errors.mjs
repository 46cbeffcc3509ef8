// Error record, qualifier order and number texts shared by every stage.

export function ZaruError(kind, message, line, col, hint) {
  this.record = { kind: kind, message: message, line: line, col: col };
  if (hint !== undefined && hint !== null) this.record.hint = hint;
  this.message = 'line ' + line + ':' + col + ' \u2014 ' + message;
}
ZaruError.prototype.toString = function () { return this.message; };

export function raise(kind, message, pos, hint) {
  const line = pos && pos.line ? pos.line : 1;
  const col = pos && pos.col ? pos.col : 1;
  throw new ZaruError(kind, message, line, col, hint);
}

export function isStackExhaustion(e) {
  if (typeof RangeError !== 'undefined' && e instanceof RangeError) return true;
  // QuickJS reports exhausted recursion as InternalError: stack overflow.
  if (e && typeof e === 'object' && e.name === 'InternalError' &&
      typeof e.message === 'string' && e.message.indexOf('stack overflow') >= 0) return true;
  return false;
}

export function toErrorRecord(e) {
  if (e instanceof ZaruError) {
    const r = { kind: e.record.kind, message: e.record.message, line: e.record.line, col: e.record.col };
    if (e.record.hint !== undefined) r.hint = e.record.hint;
    return r;
  }
  if (isStackExhaustion(e)) {
    return { kind: 'limit', message: 'Script is nested too deeply to evaluate', line: 1, col: 1 };
  }
  let text;
  if (e && typeof e === 'object' && typeof e.message === 'string') text = e.message;
  else {
    try { text = String(e); } catch (x) { text = 'unknown error'; }
  }
  return { kind: 'runtime', message: 'Internal Zaru-daza error: ' + text, line: 1, col: 1 };
}

const QUAL_ORDER = { const: 0, input: 1, simple: 2, series: 3 };

export function joinQualifiers(a, b) {
  if (a === 'series' || b === 'series') return 'series';
  if (a === 'unknown' || b === 'unknown') return 'unknown';
  return QUAL_ORDER[a] >= QUAL_ORDER[b] ? a : b;
}

export function qualRank(q) { return q === 'unknown' ? -1 : QUAL_ORDER[q]; }

export const REFUSAL = 'is not supported in Zaru-daza v1';

// Plain number text: shortest round trip, exponent outside [1e-6, 1e21).
export function numText(n) {
  if (n === 0) return '0';
  return String(n);
}

// Integer text with comma digit groups, independent of locale support.
export function grouped(n) {
  let neg = n < 0;
  let s = String(Math.abs(n));
  if (!/^\d+$/.test(s)) return numText(n);
  let out = '';
  while (s.length > 3) {
    out = ',' + s.slice(s.length - 3) + out;
    s = s.slice(0, s.length - 3);
  }
  return (neg ? '-' : '') + s + out;
}
