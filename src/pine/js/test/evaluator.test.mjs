// Evaluator: history, var, loops, control flow, operators, limits and user functions.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compile, plots, runError, bars } from './helpers.mjs';
import { runScript, runRequest, timeframeString } from '../evaluator.mjs';
import { grouped } from '../errors.mjs';

const five = bars([1, 2, 3, 4, 5]);

test('zero bars and the first bar', () => {
  const c = compile('plot(close[1])');
  const r = runScript(c.script, [], {});
  assert.equal(r.ok, true);
  assert.equal(r.stats.nodes, 0);
  assert.deepEqual(plots('plot(close[1], "a")\nplot(close[0], "b")', bars([7, 8])), { a: [null, 7], b: [7, 8] });
});

test('history: per epoch of declaration and computed offsets', () => {
  const p = plots([
    'x = close * 10', 'plot(x[bar_index], "first")', 'plot(x[5001], "far")',
    'var float y = na', 'if close % 2 == 1', '    y := close', '    z = close', '    plot_z = z[1]',
    'w = if close % 2 == 1', '    k = close', '    k[1]', 'plot(w, "blockHist")',
  ].join('\n'), five);
  assert.deepEqual(p.first, [10, 10, 10, 10, 10]);
  assert.deepEqual(p.far, [null, null, null, null, null]);
  // k lives in a block that runs on bars 0, 2 and 4: one back is the previous run of the block
  assert.deepEqual(p.blockHist, [null, null, 1, null, 3]);
});

test('var initialiser runs once per frame; := counts bars', () => {
  const p = plots('var n = 0\nn := n + 1\nplot(n, "n")\nvar t = ta.cum(1)\nplot(t, "t")', five);
  assert.deepEqual(p.n, [1, 2, 3, 4, 5]);
  assert.deepEqual(p.t, [1, 1, 1, 1, 1]);
});

test('for and while loops', () => {
  const src = [
    'a = 0', 'for i = 10 to 0', '    a += 1', 'plot(a, "down")',
    'b = 0.0', 'for i = 0 to 10 by -2', '    b += i', 'plot(b, "evens")',
    'c = 0', 'for i = 0 to 1 by 0.25', '    c += 1', 'plot(c, "quarters")',
    'd = 0', 'for i = 1 to 10', '    if i == 3', '        continue', '    if i == 5', '        break', '    d += i', 'plot(d, "bc")',
    'e = 0', 'while e < 7', '    e += 2', 'plot(e, "while")',
    'v = for i = 1 to 3', '    i * 2', 'plot(v, "value")',
  ].join('\n');
  const p = plots(src, bars([1]));
  assert.deepEqual([p.down[0], p.evens[0], p.quarters[0], p.bc[0], p.while[0], p.value[0]], [11, 30, 5, 7, 8, 6]);
});

test('loop and step limits', () => {
  const ok = plots('n = 0\nfor i = 1 to 10000\n    n += 1\nplot(n, "n")', bars([1]));
  assert.equal(ok.n[0], 10000);
  const e = runError('n = 0\nfor i = 1 to 10001\n    n += 1', bars([1]));
  assert.deepEqual([e.kind, e.message, e.line], ['limit', 'Run stopped: a loop ran more than 10,000 iterations on bar 0', 4]);
  const s = runError('n = 0\nfor i = 1 to 1000\n    n := n + 1', bars([1, 2]), { limits: { maxNodesPerBar: 1000 } });
  assert.equal(s.message, 'Run stopped: more than 1,000 evaluation steps on bar 0');
  assert.equal(s.hint, 'Reduce loop sizes or nesting');
  const w = runError('n = 0\nwhile true\n    n := n + 1\n    if n > 9000\n        n := 0', bars([1, 2, 3]), { limits: { maxWallMs: 0, maxLoopIterations: 1e9 } });
  assert.deepEqual([w.kind, w.message], ['limit', 'Run stopped: wall time limit of 0 ms exceeded']);
  const step = runError('s = 0\nfor i = 0 to 3 by s\n    x = 1', bars([1]));
  assert.deepEqual([step.kind, step.message], ['runtime', 'for loop step must not be 0']);
});

test('a step limit trips at the same step either side of every 1024th', () => {
  const src = 's = 0.0\nfor i = 1 to 1000\n    s := s + close\nplot(s)';
  const c = compile(src);
  const run = (limit) => runScript(c.script, bars([1, 2, 3]), { limits: { maxNodesPerBar: limit } });
  const per = run(1e6).stats.nodes / 3;
  assert.ok(per > 2048, 'the script takes ' + per + ' steps a bar');
  for (const limit of [per, per + 1, 1024, 1025, 2047, 2048, 1, 1.5]) {
    const r = run(limit);
    assert.equal(r.ok, limit >= per, 'limit ' + limit);
    if (!r.ok) assert.equal(r.errors[0].message, 'Run stopped: more than ' + grouped(limit) + ' evaluation steps on bar 0');
  }
  assert.equal(run(per - 1).errors[0].line, 6);
});

test('a run without plot values fires the same and records no plots', () => {
  const c = compile('f = ta.ema(close, 3)\nplot(f, "f")\np = plot(close, "c")\nalertcondition(ta.crossover(close, f), "x")\nplotshape(close > f, "s")');
  const b = bars([5, 4, 3, 4, 6, 2, 7]);
  const full = runScript(c.script, b, {});
  const lean = runScript(c.script, b, { plotValues: false });
  assert.deepEqual(full.outputs.map((o) => o.kind), ['plot', 'plot', 'alertcondition', 'plotshape']);
  // The used plot keeps its record, since its handle names it.
  assert.deepEqual(lean.outputs.map((o) => o.kind), ['plot', 'alertcondition', 'plotshape']);
  assert.deepEqual(lean.outputs[1].fired, full.outputs[2].fired);
  assert.deepEqual(lean.outputs[2].values, full.outputs[3].values);
  assert.equal(lean.stats.nodes, full.stats.nodes);
});

test('plots nobody reads stop a run at the same step, and a declared tuple matches a returned one', () => {
  const c = compile('[m, u, l] = ta.bb(close, 3, 2)\nplot(m)\nplot(u)\nplot(l, "l")\nalertcondition(ta.crossunder(close, l), "x")\n' +
    'f() => ta.bb(close, 3, 2)\n[m2, u2, l2] = f()\nplot(u2, "u2")');
  const b = bars([5, 4, 3, 4, 6, 2, 7, 7, 7]);
  const full = runScript(c.script, b, {});
  const p = {};
  full.outputs.forEach((o) => { if (o.kind === 'plot') p[o.title || o.id] = o.values; });
  assert.deepEqual(p.u2, p[1]);
  const per = full.stats.nodes / b.length;
  for (let limit = 1; limit <= per; ++limit) {
    const a = runScript(c.script, b, { limits: { maxNodesPerBar: limit } });
    const z = runScript(c.script, b, { limits: { maxNodesPerBar: limit }, plotValues: false });
    assert.deepEqual([z.ok, z.errors && z.errors[0]], [a.ok, a.errors && a.errors[0]], 'limit ' + limit);
  }
});

test('operators: na, division, strings and versions', () => {
  const src = [
    'plot(1 / 0, "div0")', 'plot(5 % 0, "mod0")', 'plot(-7 % 3, "mod")', 'x = "a" + str.tostring(1)',
    'plot(str.length(x), "concat")', 'plot(7 / 2, "div")', 'plot(na == na ? 1 : 0, "naeq")',
    'plot(not na ? 1 : 0, "notna")', 'bool b = na', 'plot(b ? 1 : 0, "boolna")', 'plot(true == 1 ? 1 : 0, "booleq")',
    'plot("10" > 9 ? 1 : 0, "strnum")', 'plot("abc" < "abd" ? 1 : 0, "strs")',
  ].join('\n');
  const v6 = plots(src, bars([1]), {}, 6);
  assert.deepEqual(v6, { div0: [null], mod0: [null], mod: [-1], concat: [2], div: [3.5], naeq: [0], notna: [1], boolna: [0], booleq: [1], strnum: [1], strs: [1] });
  const v5 = plots(src, bars([1]), {}, 5);
  assert.equal(v5.div[0], 3);
  assert.equal(v5.naeq[0], 0); // na comparison is na, and na is not truthy
  assert.equal(v5.notna[0], 0);
  // ternary on a na condition takes the second branch
  assert.deepEqual(plots('plot(na ? 1 : 2, "t")', bars([1])).t, [2]);
});

test('short-circuit: v6 skips the right side, v5 evaluates it', () => {
  const src = 'c = bar_index >= 2 and ta.sma(close, 2) > 0\ns = ta.sma(close, 2)\nplot(c ? 1 : 0, "c")\nplot(ta.barssince(c), "b")';
  // with short-circuit, the sma inside `and` sees only bars 2.. so it is na on bar 2
  const v6 = plots(src, bars([1, 2, 3, 4]), {}, 6);
  assert.deepEqual(v6.c, [0, 0, 0, 1]);
  const v5 = plots(src, bars([1, 2, 3, 4]), {}, 5);
  assert.deepEqual(v5.c, [0, 0, 1, 1]);
});

test('switch: subject matching, default first and no subject', () => {
  const src = [
    's1 = switch close', '    2 => 20', '    => 99', 'plot(s1, "subj")',
    's2 = switch', '    => 1', '    close > 0 => 2', 'plot(s2, "defFirst")',
    's3 = switch na', '    na => 1', 'plot(s3, "naNoMatch")',
  ].join('\n');
  const p = plots(src, bars([2, 3]));
  assert.deepEqual(p, { subj: [20, 99], defFirst: [1, 1], naNoMatch: [null, null] });
});

test('user functions: memory per call site, tuples and history', () => {
  const src = [
    'f(x) => ta.ema(x, 2)', 'plot(f(close), "a")', 'plot(f(close * 2), "b")',
    'g() =>', '    var n = 0', '    n += 1', '    n', 'v = 0', 'for i = 1 to 2', '    v := g()', 'plot(v, "loop")',
    'h(x) => [x, x * 2]', '[p, q] = h(close)', 'plot(q, "tuple")',
    'prev(x) => x[1]', 'plot(prev(close), "hist")',
    'd(x, y = 10) => x + y', 'plot(d(1), "default")',
  ].join('\n');
  const p = plots(src, bars([1, 2, 3]));
  assert.deepEqual(p.a, [null, 1.5, 2.5]);
  assert.deepEqual(p.b, [null, 3, 5]);
  assert.deepEqual(p.loop, [2, 4, 6]);
  assert.deepEqual(p.tuple, [2, 4, 6]);
  assert.deepEqual(p.hist, [null, 1, 2]);
  assert.deepEqual(p.default, [11, 11, 11]);
});

test('a function that produced no tuple stops the run', () => {
  const e = runError('f() =>\n    if close > 1\n        [1, 2]\n[a, b] = f()', bars([1]));
  assert.deepEqual([e.kind, e.message, e.line], ['runtime', 'Expected 2 values from the right-hand side, got 1', 6]);
});

test('run errors: bars, offsets', () => {
  const c = compile('plot(close)');
  const many = runScript(c.script, bars(new Array(5001).fill(1)), {});
  assert.equal(many.errors[0].message, 'Too many bars: 5,001 (limit 5,000)');
  const bad = bars([1, 2, 3]);
  bad[2].v = NaN;
  assert.equal(runScript(c.script, bad, {}).errors[0].message, 'Bar 2 has a missing or non-finite value');
  const neg = runError('k = -1\nplot(close[k])', bars([1]));
  assert.deepEqual([neg.kind, neg.message, neg.col], ['runtime', 'History offset must not be negative (got -1)', 12]);
});

test('run request: interval, bar index base and timeframe text', () => {
  const src = '//@version=6\nindicator("x")\nplot(bar_index, "bi")\nplot(last_bar_index - bar_index, "rest")\nplot(str.length(timeframe.period), "tf")';
  const hour = 3600000;
  const t0 = 1700000000000;
  const b = bars([1, 2], { t0: t0, step: hour });
  const r = runRequest(JSON.stringify({ source: src, bars: b, inputs: {}, symbol: 'X', intervalMs: hour, wallMs: 3000 })).result;
  const bi = r.outputs[0].values;
  assert.deepEqual(bi, [Math.floor(t0 / hour), Math.floor(t0 / hour) + 1]);
  assert.deepEqual(r.outputs[1].values, [1, 0]);
  const r2 = runRequest(JSON.stringify({ source: src, bars: bars([1, 2]), inputs: {}, symbol: 'X', intervalMs: null, wallMs: 3000 })).result;
  assert.deepEqual(r2.outputs[0].values, [0, 1]);
  assert.deepEqual([15, 60, 240, 1440, 10080, 0].map((m) => timeframeString(m * 60000)), ['15', '60', '240', '1D', '1W', '']);
});
