// Math, string, colour and input built-ins, built-in variables and constants.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compile, plots, runError, bars } from './helpers.mjs';
import { runScript } from '../evaluator.mjs';
import { Mulberry32 } from '../lib.mjs';

// Reads texts by running the script and comparing with each candidate in the script itself.
function textIs(expr, expected) {
  const src = 'plot((' + expr + ') == ' + JSON.stringify(expected) + ' ? 1 : 0, "eq")';
  return plots(src, bars([1])).eq[0] === 1;
}

test('str.tostring texts', () => {
  const cases = [
    ['str.tostring(2)', '2'], ['str.tostring(1 / 3)', '0.33333333'], ['str.tostring(0.125, "#.##")', '0.13'],
    ['str.tostring(1.005, "#.##")', '1'], ['str.tostring(2.5, "#")', '3'], ['str.tostring(-0.001, "#.##")', '0'],
    ['str.tostring(-0.001, format.percent)', '-0.00%'], ['str.tostring(1234567, format.volume)', '1.235M'],
    ['str.tostring(999.9999, format.volume)', '1000'], ['str.tostring(na)', 'NaN'], ['str.tostring(color.red)', '#F23645FF'],
    ['str.tostring(2.5, "")', '3'], ['str.tostring(1.5, "0.00")', '1.50'], ['str.tostring(1234.5678, format.mintick)', '1234.57'],
    ['str.tostring(true)', 'true'], ['str.tostring(1e21)', '1e+21'], ['str.tostring(0.0000001)', '0.0000001'],
    ['str.format("{0} / {1,number,#.00}", 1, 2.5)', '1 / 2.50'], ['str.format("{} and {0}", 7)', '7 and 7'],
    ['str.tostring(color.new(color.red, 80))', '#F2364533'],
    // a pattern longer than the 100 decimals a number text can hold writes 100
    ['str.length(str.tostring(0.5, "0." + "' + '0'.repeat(120) + '")) == 102 ? "long" : "short"', 'long'],
  ];
  for (const [expr, expected] of cases) assert.ok(textIs(expr, expected), expr + ' should give ' + expected);
});

test('string and format errors', () => {
  const cases = [
    ['str.tostring(1, "0.0%")', 'str.tostring: format "0.0%" is not supported in Zaru-daza v1'],
    ['str.format("{2}", 1, 2)', 'str.format: placeholder {2} has no matching argument'],
    ['str.format("{0,date}", 1)', 'str.format: only {0} and {0,number,#.##} placeholders are supported in Zaru-daza v1 (got {0,date})'],
  ];
  for (const [expr, msg] of cases) {
    const e = runError('x = ' + expr, bars([1]));
    assert.deepEqual([e.kind, e.message, e.line], ['runtime', msg, 3], expr);
  }
  const p = plots('plot(str.length("a\u{1F600}"), "len")\nplot(str.contains("abc", "b") ? 1 : 0, "has")\nplot(str.contains(na, "b") ? 1 : 0, "na")', bars([1]));
  assert.deepEqual([p.len[0], p.has[0], p.na[0]], [3, 1, 0]);
});

test('math built-ins', () => {
  const p = plots([
    'plot(math.round(2.5), "r1")', 'plot(math.round(-2.5), "r2")', 'plot(math.round(1.005, 2), "r3")',
    'plot(math.round(1.25, 1), "r4")', 'plot(math.sqrt(-1), "sq")', 'plot(math.log(0), "lg")', 'plot(math.pow(10, 400), "pw")',
    'plot(math.max(1, 5, 3), "mx")', 'plot(math.min(1, na), "mn")', 'plot(math.avg(1, 2, 6), "av")',
    'plot(math.sum(close, 2), "sum")', 'plot(math.round_to_mintick(1.236), "mt")', 'plot(math.todegrees(math.pi), "deg")',
    'plot(int(-2.7), "int")', 'plot(nz(na, 5), "nz")', 'plot(fixnan(close == 2 ? na : close), "fix")', 'plot(math.sign(-3), "sign")',
  ].join('\n'), bars([1, 2, 3]));
  assert.deepEqual(p.r1, [3, 3, 3]);
  assert.deepEqual(p.r2, [-2, -2, -2]);
  assert.equal(p.r3[0], 1);
  assert.equal(p.r4[0], 1.3);
  assert.deepEqual([p.sq[0], p.lg[0], p.pw[0]], [null, null, null]);
  assert.deepEqual([p.mx[0], p.mn[0], p.av[0]], [5, null, 3]);
  assert.deepEqual(p.sum, [null, 3, 5]);
  assert.equal(p.mt[0], 1.24);
  assert.equal(p.deg[0], 180);
  assert.equal(p.int[0], -2);
  assert.equal(p.nz[0], 5);
  assert.deepEqual(p.fix, [1, 1, 3]);
  assert.equal(p.sign[0], -1);
  assert.equal(runError('plot(math.sum(close, 0))', bars([1])).message, 'math.sum: length must be at least 1 (got 0)');
});

test('math.random: Mulberry32, repeatable per run and per seed', () => {
  // reference output of the Mulberry32 generator for seed 1, computed by hand from its definition
  const g = new Mulberry32(1);
  const first = g.next();
  assert.ok(Math.abs(first - 0.6270739405881613) < 1e-15);
  const src = 'plot(math.random(), "a")\nplot(math.random(0, 10, 7), "b")\nplot(math.random(0, 10, 7), "c")';
  const p1 = plots(src, bars([1, 2, 3]));
  const p2 = plots(src, bars([1, 2, 3]));
  assert.deepEqual(p1, p2);
  assert.deepEqual(p1.b, p1.c);
  assert.equal(p1.a[0], first);
});

test('colours', () => {
  const p = plots([
    'plot(color.t(color.new(color.red, 150)), "t")', 'plot(color.r(color.rgb(300, 0, 0)), "r")',
    'plot(color.g(color.from_gradient(5, 0, 10, color.rgb(0, 0, 0), color.rgb(0, 100, 0))), "g")',
    'plot(color.t(#FF000080), "lt")', 'plot(color.new(color.blue, 50) == color.new(#2962FF, 50) ? 1 : 0, "eq")',
  ].join('\n'), bars([1]));
  assert.deepEqual([p.t[0], p.r[0], p.g[0], p.eq[0]], [100, 255, 50, 1]);
  assert.ok(Math.abs(p.lt[0] - (255 - 128) / 255 * 100) < 1e-12);
  assert.ok(textIs('str.tostring(color.new(color.red, 150))', '#F2364500'));
});

test('built-in variables', () => {
  const b = [{ t: 1000, o: 1, h: 4, l: 0, c: 2, v: 9 }, { t: 61000, o: 2, h: 6, l: 2, c: 4, v: 1 }];
  const p = plots([
    'plot(hl2, "hl2")', 'plot(hlc3, "hlc3")', 'plot(ohlc4, "ohlc4")', 'plot(hlcc4, "hlcc4")', 'plot(time, "time")',
    'plot(time_close, "tc")', 'plot(barstate.isfirst ? 1 : 0, "first")', 'plot(barstate.islast ? 1 : 0, "last")',
    'plot(volume[1], "v1")', 'plot(time[1], "t1")', 'plot(syminfo.mintick, "mt")', 'plot(str.length(syminfo.ticker), "tk")',
  ].join('\n'), b, { host: { ticker: 'ETHUSDT' } });
  assert.deepEqual(p.hl2, [2, 4]);
  assert.deepEqual(p.hlc3, [2, 4]);
  assert.deepEqual(p.ohlc4, [7 / 4, 14 / 4]);
  assert.deepEqual(p.hlcc4, [2, 4]);
  assert.deepEqual(p.time, [1000, 61000]);
  assert.deepEqual(p.tc, [61000, 121000]);
  assert.deepEqual(p.first, [1, 0]);
  assert.deepEqual(p.last, [0, 1]);
  assert.deepEqual(p.v1, [null, 9]);
  assert.deepEqual(p.t1, [null, 1000]);
  assert.deepEqual([p.mt[0], p.tk[0]], [0.01, 7]);
});

test('input values supplied by a run', () => {
  const c = compile([
    'n = input.int(14, "Length", minval=10, maxval=20)', 'f = input.float(1.5, "Mult")', 'b = input.bool(true, "On")',
    'k = input.color(#FF0000, "Col")', 's = input.source(close, "Src")', 'o = input.string("a", "Mode", options=["a", "b"])',
    'plot(n, "n")', 'plot(s, "s")', 'plot(color.g(k), "g")',
  ].join('\n'));
  const run = (inputs) => runScript(c.script, bars([3]), { inputs: inputs });
  const ok = run({ 0: 12, 3: '#00FF00', 4: 'high', 9: 'ignored' });
  assert.equal(ok.ok, true);
  assert.deepEqual(ok.outputs.map((o) => o.values[0]), [12, 3, 255]);
  const cases = [
    [{ 0: 5 }, 'Input "Length" must be at least 10'], [{ 0: 25 }, 'Input "Length" must be at most 20'],
    [{ 0: 12.5 }, 'Input "Length" must be an integer'], [{ 1: 'x' }, 'Input "Mult" must be a number'],
    [{ 2: 1 }, 'Input "On" must be true or false'], [{ 3: '#FFF' }, 'Input "Col" must be a colour like #RRGGBB or #RRGGBBAA'],
    [{ 4: 'median' }, 'Input "Src" must be one of open, high, low, close, volume, hl2, hlc3, ohlc4, hlcc4'],
    [{ 5: 'c' }, 'Input "Mode" must be one of a, b'], [{ 5: null }, 'Input "Mode" must be text'],
  ];
  for (const [inputs, msg] of cases) {
    const e = run(inputs).errors[0];
    assert.deepEqual([e.kind, e.message], ['input', msg], msg);
  }
  assert.equal(run({ 0: 5 }).errors[0].line, 3);
});

test('timeframe inputs accept only the chart timeframe', () => {
  const ok = plots('t = input.timeframe("")\nplot(str.length(t), "n")', bars([1, 2], { step: 3600000 }));
  assert.deepEqual(ok.n, [2, 2]);
  const e = runError('t = input.timeframe("D")', bars([1, 2], { step: 86400000 }));
  assert.deepEqual([e.kind, e.message], ['unsupported', 'input.timeframe: only the chart timeframe is supported in Zaru-daza v1 (got "D")']);
});
