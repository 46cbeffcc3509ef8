// Built-ins against the Pine-language reference implementations that the Pine
// reference manual publishes for ta.sar and ta.supertrend, run by this
// interpreter as ordinary user code over the same bars.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { plots } from './helpers.mjs';

function randomBars(n, seed) {
  let s = seed;
  const rnd = () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
  const out = [];
  let p = 100;
  for (let i = 0; i < n; i++) {
    const nx = p + (rnd() - 0.5) * 4;
    out.push({ t: i * 3600000, o: p, h: Math.max(p, nx) + rnd(), l: Math.min(p, nx) - rnd(), c: nx, v: 1 + Math.floor(rnd() * 50) });
    p = nx;
  }
  return out;
}

const PINE_SAR = `
pine_sar(start, inc, max) =>
    var float result = na
    var float maxMin = na
    var float acceleration = na
    var bool isBelow = na
    bool isFirstTrendBar = false
    if bar_index == 1
        if close > close[1]
            isBelow := true
            maxMin := high
            result := low[1]
        else
            isBelow := false
            maxMin := low
            result := high[1]
        isFirstTrendBar := true
        acceleration := start
    result := result + acceleration * (maxMin - result)
    if isBelow
        if result > low
            isFirstTrendBar := true
            isBelow := false
            result := math.max(high, maxMin)
            maxMin := low
            acceleration := start
    else
        if result < high
            isFirstTrendBar := true
            isBelow := true
            result := math.min(low, maxMin)
            maxMin := high
            acceleration := start
    if not isFirstTrendBar
        if isBelow
            if high > maxMin
                maxMin := high
                acceleration := math.min(acceleration + inc, max)
        else
            if low < maxMin
                maxMin := low
                acceleration := math.min(acceleration + inc, max)
    if isBelow
        result := math.min(result, low[1])
        if bar_index > 1
            result := math.min(result, low[2])
    else
        result := math.max(result, high[1])
        if bar_index > 1
            result := math.max(result, high[2])
    result
plot(pine_sar(0.02, 0.02, 0.2), "ref")
plot(ta.sar(0.02, 0.02, 0.2), "builtin")
`;

const PINE_SUPERTREND = `
pine_supertrend(factor, atrPeriod) =>
    src = hl2
    atr = ta.atr(atrPeriod)
    upperBand = src + factor * atr
    lowerBand = src - factor * atr
    prevLowerBand = nz(lowerBand[1])
    prevUpperBand = nz(upperBand[1])
    lowerBand := lowerBand > prevLowerBand or close[1] < prevLowerBand ? lowerBand : prevLowerBand
    upperBand := upperBand < prevUpperBand or close[1] > prevUpperBand ? upperBand : prevUpperBand
    int _direction = na
    float superTrend = na
    prevSuperTrend = superTrend[1]
    if na(atr[1])
        _direction := 1
    else if prevSuperTrend == prevUpperBand
        _direction := close > upperBand ? -1 : 1
    else
        _direction := close < lowerBand ? 1 : -1
    superTrend := _direction == -1 ? lowerBand : upperBand
    [superTrend, _direction]
[rs, rd] = pine_supertrend(3, 10)
[bs, bd] = ta.supertrend(3, 10)
plot(rs, "refST")
plot(rd, "refDir")
plot(bs, "st")
plot(bd, "dir")
`;

test('ta.sar equals the published reference implementation', () => {
  for (const seed of [1, 7, 42]) {
    const p = plots(PINE_SAR, randomBars(400, seed), {}, 5);
    assert.deepEqual(p.builtin, p.ref, 'seed ' + seed);
    assert.ok(p.builtin.filter((x) => x !== null).length > 390);
  }
});

test('ta.supertrend equals the published reference implementation', () => {
  for (const seed of [3, 11]) {
    const p = plots(PINE_SUPERTREND, randomBars(400, seed), {}, 5);
    // The reference computes its bands from bar 0 on; the built-in reports na until its atr exists.
    const first = p.st.findIndex((x) => x !== null);
    assert.equal(first, 9);
    assert.deepEqual(p.st.slice(first), p.refST.slice(first), 'seed ' + seed);
    assert.deepEqual(p.dir.slice(first), p.refDir.slice(first), 'seed ' + seed);
  }
});

const PINE_AVERAGES = `
pine_rma(src, length) =>
    alpha = 1 / length
    sum = 0.0
    sum := na(sum[1]) ? ta.sma(src, length) : alpha * src + (1 - alpha) * nz(sum[1])
pine_wma(x, y) =>
    norm = 0.0
    sum = 0.0
    for i = 0 to y - 1
        weight = (y - i) * y
        norm := norm + weight
        sum := sum + x[i] * weight
    sum / norm
pine_dev(source, length) =>
    mean = ta.sma(source, length)
    sum = 0.0
    for i = 0 to length - 1
        val = source[i]
        sum := sum + math.abs(val - mean)
    dev = sum / length
pine_alma(series, windowsize, offset, sigma) =>
    m = offset * (windowsize - 1)
    s = windowsize / sigma
    norm = 0.0
    sum = 0.0
    for i = 0 to windowsize - 1
        weight = math.exp(-1 * math.pow(i - m, 2) / (2 * math.pow(s, 2)))
        norm := norm + weight
        sum := sum + series[windowsize - i - 1] * weight
    sum / norm
plot(pine_rma(close, 14), "refRma")
plot(ta.rma(close, 14), "rma")
plot(pine_wma(close, 9), "refWma")
plot(ta.wma(close, 9), "wma")
plot(pine_dev(close, 10), "refDev")
plot(ta.dev(close, 10), "dev")
plot(pine_alma(close, 9, 0.85, 6), "refAlma")
plot(ta.alma(close, 9, 0.85, 6), "alma")
`;

test('averages equal the published reference implementations', () => {
  const p = plots(PINE_AVERAGES, randomBars(300, 5), {}, 6);
  const near = (a, b, name) => {
    a.forEach((x, i) => {
      const y = b[i];
      if (x === null || y === null) return;
      assert.ok(Math.abs(x - y) <= 1e-9 * Math.max(1, Math.abs(y)), name + ' bar ' + i + ': ' + x + ' vs ' + y);
    });
    assert.ok(a.filter((x) => x !== null).length > 280, name);
  };
  assert.deepEqual(p.rma, p.refRma);
  near(p.wma, p.refWma, 'wma');
  near(p.dev, p.refDev, 'dev');
  near(p.alma, p.refAlma, 'alma');
  // the windowed ones agree on where they start, too
  assert.equal(p.wma.findIndex((x) => x !== null), 8);
});
