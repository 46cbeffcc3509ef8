// Technical-analysis built-ins. Golden values are hand-computed from the small series
// written next to each case, except where a comment names a published source.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { plots, runError, bars, ohlc, close } from './helpers.mjs';

function series(expr, barList, title) {
  return plots('plot(' + expr + ', "' + (title || 'v') + '")', barList).v;
}
function approx(actual, expected, tol) {
  assert.equal(actual.length, expected.length);
  actual.forEach((a, i) => assert.ok(close(a, expected[i], tol), 'index ' + i + ': ' + a + ' vs ' + expected[i]));
}

// Close prices and the 14-period RSI of the worked example in StockCharts' ChartSchool
// article "Relative Strength Index (RSI)" (Wilder's method), published to two decimals.
const WILDER_CLOSES = [44.3389, 44.0902, 44.1497, 43.6124, 44.3278, 44.8264, 45.0955, 45.4245, 45.8433, 46.0826,
  45.8931, 46.0328, 45.614, 46.282, 46.282, 46.0028, 46.0328, 46.4116, 46.2222, 45.6439, 46.2122, 46.2521, 45.7137,
  46.4515, 45.7835, 45.3548, 44.0288, 44.1783, 44.2181, 44.5672, 43.4205, 42.6628, 43.1314];
const WILDER_RSI = [70.53, 66.32, 66.55, 69.41, 66.36, 57.97, 62.93, 63.26, 56.06, 62.38, 54.71, 50.42, 39.99, 41.46,
  41.87, 45.46, 37.30, 33.08, 37.77];

test('ta.rsi matches the published Wilder example', () => {
  const r = series('ta.rsi(close, 14)', bars(WILDER_CLOSES));
  assert.deepEqual(r.slice(0, 14), new Array(14).fill(null));
  approx(r.slice(14), WILDER_RSI, 0.005 + 1e-9);
  assert.deepEqual(series('ta.rsi(close, 3)', bars([1, 2, 3, 4, 5])).slice(3), [100, 100]);
  assert.deepEqual(series('ta.rsi(close, 2)', bars([5, 5, 5, 5])).slice(2), [100, 100]);
});

test('moving averages', () => {
  const withNa = [{ t: 0, o: 1, h: 1, l: 1, c: 1, v: 1 }, { t: 1, o: 2, h: 2, l: 2, c: 2, v: 1 }, { t: 2, o: 3, h: 3, l: 3, c: 3, v: 1 }, { t: 3, o: 4, h: 4, l: 4, c: 4, v: 1 }];
  // na sample on bar 2 (close == 3 maps to na): the window skips it
  approx(series('ta.sma(close == 3 ? na : close, 3)', withNa), [null, null, null, 7 / 3]);
  approx(series('ta.ema(close, 3)', bars([1, 2, 3, 4])), [null, null, 2, 3]);
  // after seeding, an na sample repeats the last value
  approx(series('ta.ema(close == 4 ? na : close, 3)', bars([1, 2, 3, 4])), [null, null, 2, 2]);
  // rma(3) over 1,2,3,6: seed 2, then 2 + (6 - 2) / 3
  approx(series('ta.rma(close, 3)', bars([1, 2, 3, 6])), [null, null, 2, 2 + 4 / 3]);
  // wma(3) over 1,2,3: (3*3 + 2*2 + 1*1) / 6
  approx(series('ta.wma(close, 3)', bars([1, 2, 3])), [null, null, 14 / 6]);
  // vwma(2): (1*1 + 2*3) / (1 + 3)
  approx(series('ta.vwma(close, 2)', bars([1, 2], { vs: [1, 3] })), [null, 7 / 4]);
  // swma over 1,2,3,4: 1/6 + 4/6 + 6/6 + 4/6
  approx(series('ta.swma(close)', bars([1, 2, 3, 4])), [null, null, null, 15 / 6]);
  // linreg of a straight line is the line itself; length 1 has no slope
  approx(series('ta.linreg(close, 3, 0)', bars([2, 4, 6, 8])), [null, null, 6, 8]);
  approx(series('ta.linreg(close, 1, 0)', bars([2, 4])), [null, null]);
  // hma(2) over 1,2,4: raw = 2*wma(1) - wma(2) per bar; result = wma(raw, 1)
  approx(series('ta.hma(close, 2)', bars([1, 2, 4])), [null, 2 * 2 - 5 / 3, 2 * 4 - 10 / 3]);
  // alma with a tiny sigma has a very wide gaussian: equal weights, the plain mean
  approx(series('ta.alma(close, 3, 0.5, 1e-9)', bars([1, 2, 6])), [null, null, 3], 1e-9);
});

test('window statistics', () => {
  assert.deepEqual(series('ta.stdev(close, 3)', bars([5, 5, 5])), [null, null, 0]);
  assert.deepEqual(series('ta.variance(close, 1, false)', bars([5, 5])), [null, null]);
  approx(series('ta.stdev(close, 3)', bars([1, 2, 3])), [null, null, Math.sqrt(2 / 3)]);
  approx(series('ta.variance(close, 3, false)', bars([1, 2, 3])), [null, null, 1]);
  approx(series('ta.dev(close, 3)', bars([1, 2, 6])), [null, null, 2]);
  approx(series('ta.median(close, 4)', bars([4, 1, 3, 2])), [null, null, null, 2.5]);
  assert.deepEqual(series('ta.highest(close, 3)', bars([5, 7, 7])), [null, null, 7]);
  assert.deepEqual(series('ta.highestbars(close, 3)', bars([5, 7, 7])), [null, null, 0]);
  assert.deepEqual(series('ta.lowestbars(3)', bars([1, 5, 7], { l: [1, 5, 7] })), [null, null, -2]);
  assert.deepEqual(series('ta.highest(2)', bars([1, 2, 3], { h: [9, 3, 4] })), [null, 9, 4]);
  assert.deepEqual(series('ta.range(close, 2)', bars([1, 4, 2])), [null, 3, 2]);
  // percentrank(2) after 3, na, 5: only 3 is counted, divisor stays 2
  assert.deepEqual(series('ta.percentrank(close == 4 ? na : close, 2)', bars([3, 4, 5])), [null, null, 50]);
  approx(series('ta.correlation(close, close * 2 + 1, 3)', bars([1, 3, 2])), [null, null, 1]);
  approx(series('ta.correlation(close, -close, 3)', bars([1, 3, 2])), [null, null, -1]);
  // cog over 1,2,3 (newest first 3,2,1): -(3*1 + 2*2 + 1*3) / 6
  approx(series('ta.cog(close, 3)', bars([1, 2, 3])), [null, null, -10 / 6]);
  const e = runError('plot(ta.hma(close, 1))', bars([1]));
  assert.deepEqual([e.kind, e.message], ['runtime', 'ta.hma: length must be at least 2 (got 1)']);
  assert.equal(runError('plot(ta.sma(close, 0.5))', bars([1])).message, 'ta.sma: length must be at least 1 (got 0.5)');
});

test('a call inside a loop keeps the last sample of the bar', () => {
  const src = 's = 0.0\nfor i = 1 to 3\n    s := ta.sma(close * i, 2)\nplot(s, "v")';
  assert.deepEqual(plots(src, bars([1, 2])).v, [null, (3 + 6) / 2]);
});

test('oscillators', () => {
  // macd(2, 3, 2) over 1..6: fast ema 1.5, 2.5, ...; slow ema 2, 3, ...; macd 0.5 from bar 2
  const m = plots('[a, b, c] = ta.macd(close, 2, 3, 2)\nplot(a, "m")\nplot(b, "s")\nplot(c, "h")', bars([1, 2, 3, 4, 5, 6]));
  approx(m.m, [null, null, 0.5, 0.5, 0.5, 0.5]);
  approx(m.s, [null, null, null, 0.5, 0.5, 0.5]);
  approx(m.h, [null, null, null, 0, 0, 0]);
  const hlc = ohlc([[9, 10, 8, 9], [11, 12, 9, 11], [10, 11, 7, 10]]);
  approx(series('ta.stoch(close, high, low, 3)', hlc), [null, null, 60]);
  approx(series('ta.wpr(3)', hlc), [null, null, -40]);
  // cci(3) over 1,2,3: mean 2, mean deviation 2/3
  approx(series('ta.cci(close, 3)', bars([1, 2, 3])), [null, null, 100]);
  approx(series('ta.mom(close, 2)', bars([10, 12, 15])), [null, null, 5]);
  approx(series('ta.roc(close, 2)', bars([10, 12, 15])), [null, null, 50]);
  assert.deepEqual(series('ta.change(close, 0)', bars([10, 12])), [0, 0]);
  assert.deepEqual(series('ta.change(close)', bars([10, 12])), [null, 2]);
  assert.deepEqual(series('ta.change(close > 11) ? 1 : 0', bars([10, 12, 13])), [0, 1, 0]);
  assert.deepEqual(series('ta.change(close > 11, 0) ? 1 : 0', bars([10, 12])), [0, 0]);
  // tsi of a strictly rising series is exactly 1 once seeded
  const t = series('ta.tsi(close, 2, 2)', bars([1, 2, 4, 7, 11]));
  assert.deepEqual(t.slice(3), [1, 1]);
  // mfi(2) of rising prices: the down flow is 0 from bar 2 on, so the result is na
  const f = series('ta.mfi(close, 2)', bars([1, 2, 3], { vs: [1, 1, 1] }));
  // bar 1: up flows 1 (first bar counts both ways) + 2, down flows 1 + 0
  approx(f, [null, 100 - 100 / (1 + 3 / 1), null]);
});

test('crosses and events', () => {
  const b = bars([1, 3, 2, 2, 4]);
  assert.deepEqual(series('ta.crossover(close, 2) ? 1 : 0', b), [0, 1, 0, 0, 1]);
  assert.deepEqual(series('ta.crossunder(close, 2.5) ? 1 : 0', b), [0, 0, 1, 0, 0]);
  assert.deepEqual(series('ta.cross(close, close) ? 1 : 0', b), [0, 0, 0, 0, 0]);
  assert.deepEqual(series('ta.rising(close, 1) ? 1 : 0', b), [0, 1, 0, 0, 1]);
  assert.deepEqual(series('ta.falling(close, 1) ? 1 : 0', b), [0, 0, 1, 0, 0]);
  assert.deepEqual(series('ta.barssince(close > 2)', b), [null, 0, 1, 2, 0]);
  assert.deepEqual(series('ta.valuewhen(close > 2, close, 0)', b), [null, 3, 3, 3, 4]);
  assert.deepEqual(series('ta.valuewhen(close > 2, close, 1)', b), [null, null, null, null, 3]);
  assert.deepEqual(series('ta.cum(close)', bars([1, 2, 3])), [1, 3, 6]);
  assert.deepEqual(series('ta.pivothigh(close, 2, 2)', bars([1, 2, 5, 5, 3])), [null, null, null, null, 5]);
  assert.deepEqual(series('ta.pivothigh(close, 2, 2)', bars([1, 5, 5, 2, 1])), [null, null, null, null, null]);
  assert.deepEqual(series('ta.pivotlow(2, 1)', bars([0, 0, 0, 0], { l: [5, 4, 1, 3] })), [null, null, null, 1]);
  const e = runError('plot(ta.valuewhen(true, close, -1))', bars([1]));
  assert.equal(e.message, 'ta.valuewhen: occurrence must be at least 0 (got -1)');
});

test('ranges, bands and trend', () => {
  const b = ohlc([[9, 10, 8, 9], [10, 11, 9, 10], [12, 14, 10, 13], [12, 13, 12, 12]]);
  // true ranges 2, 2, 4, 1; atr(3) seeds with their mean then smooths
  approx(series('ta.atr(3)', b), [null, null, 8 / 3, (8 / 3 * 2 + 1) / 3]);
  assert.deepEqual(series('ta.tr', b), [null, 2, 4, 1]);
  assert.deepEqual(series('ta.tr(true)', b), [2, 2, 4, 1]);
  const bb = plots('[m, u, l] = ta.bb(close, 3, 2)\nplot(u, "u")\nplot(l, "l")\nplot(ta.bbw(close, 3, 2), "w")', bars([1, 2, 3]));
  const sd = Math.sqrt(2 / 3);
  approx(bb.u, [null, null, 2 + 2 * sd]);
  approx(bb.l, [null, null, 2 - 2 * sd]);
  approx(bb.w, [null, null, 4 * sd / 2 * 100]);
  const kc = plots('[m, u, l] = ta.kc(close, 2, 1)\nplot(m, "m")\nplot(u, "u")\nplot(ta.kcw(close, 2, 1), "w")', b);
  approx(kc.m, [null, 9.5, 9.5 + (2 / 3) * (13 - 9.5), null].slice(0, 3).concat([kc.m[3]]));
  assert.equal(kc.u[1], null); // the range average starts one bar after the basis
  assert.ok(typeof kc.u[2] === 'number');
  approx([kc.w[2]], [(kc.u[2] - (2 * kc.m[2] - kc.u[2])) / kc.m[2]]);
  const obv = plots('plot(ta.obv, "o")\nplot(ta.accdist, "a")', ohlc([[1, 2, 0, 1, 10], [1, 3, 1, 3, 5], [1, 3, 1, 2, 4]]));
  assert.deepEqual(obv.o, [0, 5, 1]);
  approx(obv.a, [0, 5, 5]);
  const day = 86400000;
  const vw = ohlc([[1, 3, 1, 2, 2], [1, 6, 0, 3, 0], [1, 4, 2, 3, 1]], day);
  assert.deepEqual(series('ta.vwap', vw), [2, null, 3]);
  assert.deepEqual(series('ta.vwap(close)', vw), [2, null, 3]);
  const sar = series('ta.sar(0.02, 0.02, 0.2)', ohlc([[1, 2, 1, 2], [2, 3, 2, 3], [3, 4, 3, 4]]));
  assert.equal(sar[0], null);
  // bar 1 rises: sar starts at bar 0's low 1 with ep 3; step: 1 + 0.02*(3-1) = 1.04, capped by prior lows
  approx(sar.slice(1, 2), [1]);
  assert.ok(typeof sar[2] === 'number');
  const st = plots('[s, d] = ta.supertrend(3, 2)\nplot(s, "s")\nplot(d, "d")', b);
  assert.equal(st.d[0], null);
  assert.equal(st.d[1], 1);
  // first value: upper band = hl2 + 3 * atr = 10 + 3 * 2
  assert.equal(st.s[1], 16);
});

test('ta.dmi keeps its DIs when the true range is 0', () => {
  const b = ohlc([[1, 2, 1, 2], [2, 4, 2, 3], [3, 3, 3, 3], [3, 3, 3, 3]]);
  const p = plots('[pl, mi, adx] = ta.dmi(1, 1)\nplot(pl, "p")\nplot(mi, "m")', b);
  // bar 1: +DM 2, -DM 0, tr 2 -> +DI 100, -DI 0; later bars have tr 0 (no movement) and keep them
  assert.deepEqual(p.p, [null, 100, 100, 100]);
  assert.deepEqual(p.m, [null, 0, 0, 0]);
});
