// PineHost replies, output records, trigger ids and the bundled script.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import vm from 'node:vm';
import { PineHost } from '../host.mjs';
import { runRequest } from '../evaluator.mjs';
import { bundle } from '../bundle.mjs';
import { bars, ohlc, hostRun } from './helpers.mjs';

const HEAD = '//@version=6\nindicator("T")\n';

test('compile reply: success and failure shapes', () => {
  const ok = JSON.parse(PineHost.compile(HEAD + 'a = input.int(14, "Length")\nalertcondition(close > open, "Up", "go")\nplot(close)'));
  assert.deepEqual(Object.keys(ok), ['ok', 'error', 'title', 'overlay', 'inputs', 'triggers']);
  assert.deepEqual(ok.triggers, [{ id: 'alert#0', kind: 'alert', title: 'Up', line: 4 }]);
  const bad = JSON.parse(PineHost.compile('x = 1'));
  assert.deepEqual(bad, {
    ok: false, error: { kind: 'type', message: 'The script must declare indicator(...)', line: 1, col: 1 },
    title: '', overlay: false, inputs: [], triggers: [],
  });
});

test('trigger ids are numbered by kind in source order', () => {
  const src = HEAD + 'alertcondition(true, "a0")\nplotshape(true, "s0")\nalertcondition(false)\nplotchar(true)\nplot(close)\nplotarrow(1)';
  const ok = JSON.parse(PineHost.compile(src));
  assert.deepEqual(ok.triggers.map((t) => [t.id, t.kind, t.title]),
    [['alert#0', 'alert', 'a0'], ['shape#0', 'shape', 's0'], ['alert#1', 'alert', ''], ['shape#1', 'shape', ''], ['shape#2', 'shape', '']]);
  // a script whose synthetic run fails lists its triggers from the source
  const tf = JSON.parse(PineHost.compile(HEAD + 't = input.timeframe("D")\nalertcondition(true, "x")\nplotshape(true, "y")'));
  assert.deepEqual(tf.triggers, [{ id: 'alert#0', kind: 'alert', title: 'x', line: 4 }, { id: 'shape#0', kind: 'shape', title: 'y', line: 5 }]);
});

test('fired rule on the last bar', () => {
  const src = HEAD + [
    'plotshape(close > open, "up")', 'plotshape(close - 3, "abs", location=location.absolute)', 'plotarrow(close - 3)',
    'plotchar(close > 3 ? "t" : na, "txt")', 'alertcondition(close > 3 ? true : na, "al")', 'plot(1)',
    'plotshape(close > 4, "off", offset=2)',
  ].join('\n');
  const up = hostRun(src, ohlc([[1, 1, 1, 1], [1, 6, 1, 5]]));
  assert.deepEqual(up, { ok: true, fired: ['shape#0', 'shape#1', 'shape#2', 'shape#3', 'alert#0', 'shape#4'], bars: 2, numeric_inputs: [] });
  const flat = hostRun(src, ohlc([[3, 3, 3, 3]]));
  assert.deepEqual(flat.fired, []);
  const neg = hostRun(src, ohlc([[1, 1, 0, 0]]));
  assert.deepEqual(neg.fired, ['shape#1', 'shape#2']);
  assert.deepEqual(hostRun(src, []), { ok: true, fired: [], bars: 0, numeric_inputs: [] });
});

test('numeric inputs: supplied value or default, int and float only', () => {
  const src = HEAD + 'n = input.int(14, "Length")\nb = input.bool(true)\nf = input.float(2.5, "Mult")\nplot(n)';
  const r = hostRun(src, bars([1]), { inputs: { 0: 20 } });
  assert.deepEqual(r.numeric_inputs, [['Length', 20], ['Mult', 2.5]]);
});

test('run reply errors carry no hint', () => {
  const r = hostRun(HEAD + 'x = strategy.entry("a")', bars([1]));
  assert.deepEqual(r, { ok: false, error: { kind: 'unsupported', message: 'strategy.entry is not supported in Zaru-daza v1', line: 3, col: 5 } });
  const bad = JSON.parse(PineHost.run('not json'));
  assert.equal(bad.ok, false);
  assert.equal(bad.error.kind, 'runtime');
  assert.match(bad.error.message, /^Internal Zaru-daza error: /);
});

test('outputs reply and output records', () => {
  const src = HEAD + [
    'p = plot(close, "c")', 'h = hline(close, "h")', 'alertcondition(close > 1, "a")', 'bgcolor(color.red)',
    'plotshape(close > 1, "s")', 'var v = plot(close, "first only")',
  ].join('\n');
  const r = JSON.parse(PineHost.outputs(JSON.stringify({ source: src, bars: bars([1, 2, 3]), inputs: {}, symbol: 'X', intervalMs: null, wallMs: 3000 })));
  assert.deepEqual(r, {
    ok: true, outputs: [
      { kind: 'plot', title: 'c', values: [1, 2, 3] }, { kind: 'alertcondition', title: 'a', fired: [1, 2] },
      { kind: 'plotshape', title: 's', values: [null, 1, 1] }, { kind: 'plot', title: 'first only', values: [1, null, null] },
    ],
  });
});

test('fill needs two handles of one kind', () => {
  const mixed = hostRun(HEAD + 'p = plot(close)\nh = hline(1)\nfill(p, h)', bars([1]));
  assert.deepEqual(mixed.error, { kind: 'runtime', message: 'fill: a plot and an hline cannot be filled together; use two plots or two hlines', line: 5, col: 1 });
  const notHandle = hostRun(HEAD + 'fill(1, 2)', bars([1]));
  assert.equal(notHandle.error.message, 'fill: both arguments must be plot() or hline() results');
  assert.equal(hostRun(HEAD + 'a = plot(close)\nb = plot(open)\nfill(a, b)', bars([1])).ok, true);
});

test('the bundle is one plain script that defines PineHost', () => {
  const text = bundle();
  assert.ok(!/^\s*(import|export)\s/m.test(text));
  assert.ok(!/\beval\s*\(|\bnew Function\b/.test(text));
  assert.match(text.split('\n')[0], /^\/\/ Generated by .*do not edit\.$/);
  const ctx = {};
  vm.createContext(ctx);
  vm.runInContext(text, ctx);
  const r = JSON.parse(ctx.PineHost.run(JSON.stringify({ source: HEAD + 'alertcondition(close > 1)', bars: bars([1, 2]), inputs: {}, symbol: 'X', intervalMs: 60000, wallMs: 3000 })));
  assert.deepEqual(r, { ok: true, fired: ['alert#0'], bars: 2, numeric_inputs: [] });
});

test('a very deep left-leaning expression ends in the limit error', () => {
  const src = HEAD + 'x = 1' + '+1'.repeat(200000) + '\nplot(x)';
  const r = JSON.parse(PineHost.compile(src));
  assert.deepEqual(r.error, { kind: 'limit', message: 'Script is nested too deeply to evaluate', line: 1, col: 1 });
});

test('bars handed over as doubles run exactly as bars in the request text', () => {
  const src = HEAD + 'r = ta.rsi(close, 14)\n[m, u, l] = ta.bb(close, 20, 2)\nalertcondition(close > u or r > 60, "hi")\nplot(r)';
  const list = [];
  for (let i = 0; i < 300; ++i) {
    const c = 100 + Math.sin(i / 7) * 3 + (i % 5) * 0.1;
    list.push({ t: 1700000000000 + i * 60000, o: c - 0.2, h: c + 0.5, l: c - 0.5, c: c, v: -0 + (i % 3) });
  }
  const packed = new Float64Array(list.length * 6);
  list.forEach((b, i) => packed.set([b.t, b.o, b.h, b.l, b.c, b.v], i * 6));
  for (const n of [list.length, 40, 0]) {
    const req = { source: src, bars: list.slice(0, n), inputs: {}, symbol: 'BTCUSDT', intervalMs: 60000, wallMs: 3000 };
    const head = Object.assign({}, req, { bars: [] });
    const buffer = packed.buffer.slice(0, n * 6 * 8);
    assert.equal(PineHost.run(JSON.stringify(head), buffer), PineHost.run(JSON.stringify(req)), String(n));
    // every plotted value too, bit for bit
    assert.deepStrictEqual(runRequest(JSON.stringify(head), true, buffer).result.outputs,
      runRequest(JSON.stringify(req), true).result.outputs, String(n));
  }
});
