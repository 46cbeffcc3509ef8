// Shared helpers for the interpreter tests.
import { compileScript } from '../checker.mjs';
import { runScript } from '../evaluator.mjs';
import { PineHost } from '../host.mjs';

export function bars(closes, opts) {
  const o = opts || {};
  const step = o.step || 60000;
  return closes.map(function (c, i) {
    const b = { t: (o.t0 || 0) + i * step, o: c, h: c, l: c, c: c, v: o.v === undefined ? 1 : o.v };
    if (o.h) b.h = o.h[i];
    if (o.l) b.l = o.l[i];
    if (o.o) b.o = o.o[i];
    if (o.vs) b.v = o.vs[i];
    return b;
  });
}

export function ohlc(rows, step) {
  return rows.map(function (r, i) {
    return { t: i * (step || 60000), o: r[0], h: r[1], l: r[2], c: r[3], v: r.length > 4 ? r[4] : 1 };
  });
}

export function compile(body, version) {
  const v = version === undefined ? 6 : version;
  const head = v === null ? '' : '//@version=' + v + '\n';
  return compileScript(head + 'indicator("t")\n' + body);
}

export function compileError(body, version) {
  const c = compile(body, version);
  if (c.ok) throw new Error('expected a compile error for: ' + body);
  return c.errors[0];
}

// Runs a script and returns the values of its plots by title.
export function plots(body, barList, options, version) {
  const c = compile(body, version);
  if (!c.ok) throw new Error('compile failed: ' + JSON.stringify(c.errors[0]));
  const r = runScript(c.script, barList, options || {});
  if (!r.ok) throw new Error('run failed: ' + JSON.stringify(r.errors[0]));
  const out = {};
  r.outputs.forEach(function (o) { if (o.kind === 'plot') out[o.title] = o.values; });
  return out;
}

export function runError(body, barList, options, version) {
  const c = compile(body, version);
  if (!c.ok) throw new Error('compile failed: ' + JSON.stringify(c.errors[0]));
  const r = runScript(c.script, barList, options || {});
  if (r.ok) throw new Error('expected a run error');
  return r.errors[0];
}

export function hostRun(source, barList, extra) {
  const req = { source: source, bars: barList, inputs: {}, symbol: 'BTCUSDT', intervalMs: null, wallMs: 3000 };
  if (extra) for (const k in extra) req[k] = extra[k];
  return JSON.parse(PineHost.run(JSON.stringify(req)));
}

export function close(actual, expected, tol) {
  const t = tol === undefined ? 1e-9 : tol;
  if (expected === null) return actual === null;
  return typeof actual === 'number' && Math.abs(actual - expected) <= t;
}
