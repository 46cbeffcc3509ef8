// The ta. library: sample buffers, smoothers and the indicator functions.
import { define } from './builtins.mjs';
import { toNum, truthy, fin } from './values.mjs';
import { numText } from './errors.mjs';

const MAX = 5001;
// The embedded engine's native forms of the hottest built-ins (ta.sma, ta.ema, ta.rma, ta.rsi,
// ta.bb and the crosses): the same state and the same arithmetic in the same order, so the same
// values; elsewhere (node) this code runs them. Their state lives in the engine, one object per
// call site. They take sources as they come and read them as toNum() does.
const NATIVE = typeof PineNative === 'object' && PineNative !== null ? PineNative : null;
// The per-bar paths below declare with var: the engine checks let and const bindings on every use.

export function SampleBuffer(skipNa) {
  this.skipNa = !!skipNa;
  this.v = [];
  this.e = [];
  this.ep = -1;
}
SampleBuffer.prototype.push = function (x, bar) {
  var same = bar === this.ep && this.v.length > 0;
  if (x === null && this.skipNa) {
    if (same) {
      this.v.pop();
      this.e.pop();
      this.ep = this.e.length ? this.e[this.e.length - 1] : -1;
    }
    return;
  }
  if (same) {
    this.v[this.v.length - 1] = x;
    return;
  }
  // An indexed append is the engine's fast path; push() is a call.
  var v = this.v;
  var e = this.e;
  v[v.length] = x;
  e[e.length] = bar;
  this.ep = bar;
  if (this.v.length > 2 * MAX) {
    this.v.splice(0, this.v.length - MAX);
    this.e.splice(0, this.e.length - MAX);
  }
};
SampleBuffer.prototype.at = function (n) {
  const i = this.v.length - 1 - n;
  return i >= 0 && n >= 0 ? this.v[i] : null;
};
SampleBuffer.prototype.epochAt = function (n) {
  const i = this.e.length - 1 - n;
  return i >= 0 && n >= 0 ? this.e[i] : -1;
};
SampleBuffer.prototype.raw = function (n) {
  if (n < 1 || this.v.length < n) return null;
  const out = new Array(n);
  const last = this.v.length - 1;
  for (let s = 0; s < n; ++s) out[s] = this.v[last - s];
  return out;
};
// fin(mean(window(n))) without the window array: the same sums in the same order.
SampleBuffer.prototype.meanOf = function (n) {
  var v = this.v;
  if (n < 1 || v.length < n) return null;
  var stop = v.length - 1 - n;
  // The same divisor as a non-integer-typed number: the engine divides two doubles faster than a
  // double by an integer; the quotients are identical.
  var d = n * 1.5 / 1.5;
  var s = 0;
  var j = v.length - 1;
  if (this.skipNa) {
    // Never holds na. Four at a time, added in the same order.
    while (j - 3 > stop) {
      s = s + v[j] / d + v[j - 1] / d + v[j - 2] / d + v[j - 3] / d;
      j -= 4;
    }
    while (j > stop) {
      s += v[j] / d;
      --j;
    }
  } else {
    while (j > stop) {
      var x = v[j];
      if (x === null) return null;
      s += x / d;
      --j;
    }
  }
  return s - s === 0 ? s : null;
};
SampleBuffer.prototype.window = function (n) {
  const w = this.raw(n);
  if (w === null) return null;
  for (let s = 0; s < n; ++s) if (w[s] === null) return null;
  return w;
};

export function BarCell(initial) {
  this.prev = initial;
  this.cur = initial;
  this.ep = -1;
}
// begin() + set() is step() without a closure, for the hot paths.
BarCell.prototype.begin = function (bar) {
  if (bar !== this.ep) {
    if (this.ep !== -1) this.prev = this.cur;
    this.ep = bar;
  }
  return this.prev;
};
BarCell.prototype.set = function (v) {
  this.cur = v;
  return v;
};
BarCell.prototype.step = function (bar, f) {
  if (bar !== this.ep) {
    if (this.ep !== -1) this.prev = this.cur;
    this.ep = bar;
  }
  this.cur = f(this.prev);
  return this.cur;
};

export function mean(w) {
  const n = w.length;
  let s = 0;
  for (let i = 0; i < n; ++i) s += w[i] / n;
  return s;
}

export function Smoother(kind) {
  this.kind = kind;
  this.ema = kind === 'ema';
  this.h = new SampleBuffer(true);
  // A BarCell's fields, kept here to save a hop per bar.
  this.prev = null;
  this.cur = null;
  this.ep = -1;
  // The weights of the last length, computed the same way each time.
  this.len = -1;
  this.alpha = 0;
  this.beta = 0;
}
Smoother.prototype.step = function (x, length, bar) {
  var h = this.h;
  if (x !== null && bar !== h.ep) {
    // SampleBuffer.push for a new bar's sample.
    var hv = h.v;
    var he = h.e;
    hv[hv.length] = x;
    he[he.length] = bar;
    h.ep = bar;
    if (h.v.length > 2 * MAX) {
      h.v.splice(0, h.v.length - MAX);
      h.e.splice(0, h.e.length - MAX);
    }
  } else h.push(x, bar);
  if (length !== this.len) {
    this.alpha = this.ema ? 2 / (length + 1) : 1 / length;
    this.beta = 1 - this.alpha;
    this.len = length;
  }
  if (bar !== this.ep) {
    if (this.ep !== -1) this.prev = this.cur;
    this.ep = bar;
  }
  var p = this.prev;
  var out;
  if (x === null) out = p;
  else if (p === null) out = h.meanOf(length);
  else {
    out = this.alpha * x + this.beta * p;
    if (out - out !== 0) out = null;
  }
  this.cur = out;
  return out;
};

export function RollingMean() { this.b = new SampleBuffer(true); }
RollingMean.prototype.step = function (x, length, bar) {
  this.b.push(x, bar);
  return this.b.meanOf(length);
};

export function RollingSum() { this.b = new SampleBuffer(true); }
RollingSum.prototype.step = function (x, length, bar) {
  this.b.push(x, bar);
  const w = this.b.window(length);
  if (w === null) return null;
  let s = 0;
  for (let i = 0; i < w.length; ++i) s += w[i];
  return fin(s);
};

export function NaFiller() { this.c = new BarCell(null); }
NaFiller.prototype.step = function (x, bar) {
  const p = this.c.begin(bar);
  return this.c.set(x === null ? p : x);
};

export function lengthArg(ev, v, fname, pname, min) {
  // The common case: a whole number within range.
  if (min === undefined && typeof v === 'number' && v >= 1 && v <= 2147483647 && (v | 0) === v) return v;
  const n = toNum(v);
  if (n === null) return null;
  const t = Math.trunc(n);
  const lo = min === undefined ? 1 : min;
  if (t < lo) ev.fail(fname + ': ' + (pname || 'length') + ' must be at least ' + lo + ' (got ' + numText(n) + ')');
  return t;
}

function q(a, b) {
  if (a === null || b === null || b === 0) return null;
  return fin(a / b);
}

export function extreme(buf, length, highest) {
  const w = buf.raw(length);
  if (w === null) return { value: null, offset: 0 };
  let val = null;
  let off = 0;
  for (let s = 0; s < w.length; ++s) {
    const x = w[s];
    if (x === null) continue;
    if (val === null || (highest ? x > val : x < val)) {
      val = x;
      off = s;
    }
  }
  return { value: val, offset: off };
}

function weighted(buf, length) {
  const w = buf.window(length);
  if (w === null) return null;
  let num = 0;
  let den = 0;
  for (let s = 0; s < length; ++s) {
    const wt = (length - s) * length;
    num += wt * w[s];
    den += wt;
  }
  return q(num, den);
}

export function deviation(w, biased) {
  const m = mean(w);
  let sum = 0;
  for (let i = 0; i < w.length; ++i) {
    let d = w[i] - m;
    if (Math.abs(d) <= 1e-10) d = 0;
    sum += d * d;
  }
  const div = biased ? w.length : w.length - 1;
  if (div <= 0) return null;
  return fin(sum / div);
}

function src(v) { return typeof v === 'number' && v - v === 0 ? v : toNum(v); }
function cur(ev) { return ev.bars[ev.bar]; }

export function trueRange(ev, i, flag) {
  const b = ev.bars[i];
  if (i === 0) return flag ? fin(b.h - b.l) : null;
  const pc = ev.bars[i - 1].c;
  return fin(Math.max(b.h - b.l, Math.abs(b.h - pc), Math.abs(b.l - pc)));
}

// Call-site memory factories (no closure per call).
function MEM_1() { return new SampleBuffer(true); }
function MEM_2() { return { pv: new RollingMean(), v: new RollingMean() }; }
function MEM_3() { return { h: new SampleBuffer(true), raw: new SampleBuffer(true) }; }
function MEM_4() { return new SampleBuffer(false); }
function MEM_5() { return { x: new SampleBuffer(true), y: new SampleBuffer(true) }; }
function MEM_6() { return { b: new BarCell(null), up: new Smoother('rma'), down: new Smoother('rma') }; }
function MEM_7() { return { fast: new Smoother('ema'), slow: new Smoother('ema'), sig: new Smoother('ema') }; }
function MEM_8() { return { h: new SampleBuffer(true), l: new SampleBuffer(true), s: new SampleBuffer(true) }; }
function MEM_9() { return { b: new SampleBuffer(false), up: new RollingSum(), down: new RollingSum() }; }
function MEM_10() { return { h: new SampleBuffer(true), l: new SampleBuffer(true) }; }
function MEM_11() { return new BarCell(0); }
// Only the previous bar's value is read, so a cell stands in for a sample buffer.
function MEM_12() { return { a: new BarCell(null), b: new BarCell(null) }; }
function MEM_13() { return new BarCell(null); }
function MEM_14() { return { vals: [], ep: -1, pushedAt: -1 }; }
function MEM_15() { return new Smoother('rma'); }
function MEM_16() { return { basis: new Smoother('ema'), range: new Smoother('ema') }; }
function MEM_17() { return new BarCell({ result: null, maxMin: null, accel: null, isBelow: null, out: null }); }
function MEM_18() { return { atr: new Smoother('rma'), cell: new BarCell({ atr: null, lower: null, upper: null, st: null }) }; }
function MEM_19() { return new BarCell({ day: NaN, pv: 0, v: 0 }); }

const S = { stateful: true };
function opt(o) {
  const r = { stateful: true };
  for (const k in o) r[k] = o[k];
  return r;
}
const NA3 = function () { return [null, null, null]; };

// Moving averages.
// The hot moving averages read their memory, source and length in place (the same as
// ev.state, src and lengthArg, without the calls).
const smaNative = NATIVE === null ? null : NATIVE.sma;
const smaState = NATIVE === null ? null : NATIVE.window;
define('ta.sma', 'source! length!', S, NATIVE !== null ? function (ev, a) {
  var st = ev.frame.sites[ev.curSite];
  if (st === undefined) st = ev.state(smaState);
  var n = a[1];
  var len = typeof n === 'number' && n >= 1 && n <= 2147483647 && (n | 0) === n ? n : lengthArg(ev, n, 'ta.sma');
  return smaNative(st, a[0], len, ev.bar);
} : function (ev, a) {
  var st = ev.frame.sites[ev.curSite];
  if (st === undefined) st = ev.state(MEM_1);
  var x = a[0];
  st.push(typeof x === 'number' && x - x === 0 ? x : toNum(x), ev.bar);
  var n = a[1];
  var len = typeof n === 'number' && n >= 1 && n <= 2147483647 && (n | 0) === n ? n : lengthArg(ev, n, 'ta.sma');
  if (len === null) return null;
  return st.meanOf(len);
});

function smootherFn(name, kind) {
  if (NATIVE !== null) {
    var native = NATIVE;
    var smooth = native.smooth;
    var isEma = kind === 'ema';
    var makeNative = function () { return native.smoother(isEma); };
    define(name, 'source! length!^', S, function (ev, a) {
      var n = a[1];
      var len = typeof n === 'number' && n >= 1 && n <= 2147483647 && (n | 0) === n ? n : lengthArg(ev, n, name);
      if (len === null) return null;
      var st = ev.frame.sites[ev.curSite];
      if (st === undefined) st = ev.state(makeNative);
      return smooth(st, a[0], len, ev.bar);
    });
    return;
  }
  const make = function () { return new Smoother(kind); };
  define(name, 'source! length!^', S, function (ev, a) {
    var n = a[1];
    var len = typeof n === 'number' && n >= 1 && n <= 2147483647 && (n | 0) === n ? n : lengthArg(ev, n, name);
    if (len === null) return null;
    var st = ev.frame.sites[ev.curSite];
    if (st === undefined) st = ev.state(make);
    var x = a[0];
    return st.step(typeof x === 'number' && x - x === 0 ? x : toNum(x), len, ev.bar);
  });
}
smootherFn('ta.ema', 'ema');
smootherFn('ta.rma', 'rma');

define('ta.wma', 'source! length!', S, function (ev, a) {
  const st = ev.state(MEM_1);
  st.push(src(a[0]), ev.bar);
  const len = lengthArg(ev, a[1], 'ta.wma');
  if (len === null) return null;
  return weighted(st, len);
});

define('ta.vwma', 'source! length!', S, function (ev, a) {
  const len = lengthArg(ev, a[1], 'ta.vwma');
  if (len === null) return null;
  const st = ev.state(MEM_2);
  const x = src(a[0]);
  const vol = cur(ev).v;
  const m1 = st.pv.step(x === null ? null : fin(x * vol), len, ev.bar);
  const m2 = st.v.step(x === null ? null : vol, len, ev.bar);
  if (m1 === null || m2 === null || m2 === 0) return null;
  return fin(m1 / m2);
});

define('ta.hma', 'source! length!', S, function (ev, a) {
  const st = ev.state(MEM_3);
  const x = src(a[0]);
  st.h.push(x, ev.bar);
  const len = lengthArg(ev, a[1], 'ta.hma', 'length', 2);
  if (len === null) return null;
  const w1 = weighted(st.h, Math.floor(len / 2));
  const w2 = weighted(st.h, len);
  const rv = x === null || w1 === null || w2 === null ? null : fin(2 * w1 - w2);
  st.raw.push(rv, ev.bar);
  return weighted(st.raw, Math.floor(Math.sqrt(len)));
});

define('ta.alma', 'source! length! offset! sigma! floor=false', S, function (ev, a) {
  const st = ev.state(MEM_4);
  st.push(src(a[0]), ev.bar);
  const len = lengthArg(ev, a[1], 'ta.alma');
  if (len === null) return null;
  const offset = toNum(a[2]);
  const sigma = toNum(a[3]);
  if (offset === null || sigma === null) return null;
  const w = st.window(len);
  if (w === null) return null;
  let m = offset * (len - 1);
  if (truthy(a[4])) m = Math.floor(m);
  const s = len / sigma;
  let num = 0;
  let den = 0;
  for (let f = 0; f < len; ++f) {
    const wt = Math.exp(-1 * (f - m) * (f - m) / (2 * s * s));
    num += w[len - 1 - f] * wt;
    den += wt;
  }
  return q(num, den);
});

define('ta.swma', 'source!', S, function (ev, a) {
  const st = ev.state(MEM_4);
  st.push(src(a[0]), ev.bar);
  const w = st.window(4);
  if (w === null) return null;
  return fin(w[3] * 1 / 6 + w[2] * 2 / 6 + w[1] * 2 / 6 + w[0] * 1 / 6);
});

define('ta.linreg', 'source! length! offset!', S, function (ev, a) {
  const st = ev.state(MEM_4);
  st.push(src(a[0]), ev.bar);
  const len = lengthArg(ev, a[1], 'ta.linreg');
  if (len === null) return null;
  const off = toNum(a[2]);
  if (off === null) return null;
  const w = st.window(len);
  if (w === null) return null;
  let sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (let s = 0; s < len; ++s) {
    const x = len - 1 - s;
    const y = w[s];
    sx += x;
    sy += y;
    sxy += x * y;
    sxx += x * x;
  }
  const d = len * sxx - sx * sx;
  if (d === 0) return null;
  const slope = (len * sxy - sx * sy) / d;
  return fin((sy - slope * sx) / len + slope * (len - 1 - Math.trunc(off)));
});

// Window statistics.
function windowFn(name, params, fn, skipNa) {
  const make = function () { return new SampleBuffer(skipNa !== false); };
  define(name, params, S, function (ev, a) {
    const st = ev.state(make);
    st.push(src(a[0]), ev.bar);
    const len = lengthArg(ev, a[1], name);
    if (len === null) return null;
    return fn(ev, st, len, a);
  });
}

windowFn('ta.stdev', 'source! length! biased=true', function (ev, st, len, a) {
  const w = st.window(len);
  if (w === null) return null;
  const v = deviation(w, truthy(a[2]));
  return v === null ? null : fin(Math.sqrt(v));
});
windowFn('ta.variance', 'source! length! biased=true', function (ev, st, len, a) {
  const w = st.window(len);
  return w === null ? null : deviation(w, truthy(a[2]));
});
windowFn('ta.dev', 'source! length!', function (ev, st, len) {
  const w = st.window(len);
  if (w === null) return null;
  const m = mean(w);
  let s = 0;
  for (let i = 0; i < w.length; ++i) s += Math.abs(w[i] - m);
  return fin(s / len);
});
windowFn('ta.median', 'source! length!', function (ev, st, len) {
  const w = st.window(len);
  if (w === null) return null;
  const sorted = w.slice().sort(function (x, y) { return x - y; });
  const mid = Math.floor(len / 2);
  if (len % 2 === 1) return sorted[mid];
  return fin((sorted[mid - 1] + sorted[mid]) / 2);
});
windowFn('ta.range', 'source! length!', function (ev, st, len) {
  const hi = extreme(st, len, true).value;
  const lo = extreme(st, len, false).value;
  return hi === null || lo === null ? null : fin(hi - lo);
});
windowFn('ta.cog', 'source! length!', function (ev, st, len) {
  const w = st.window(len);
  if (w === null) return null;
  let num = 0;
  let den = 0;
  for (let s = 0; s < len; ++s) {
    num += w[s] * (s + 1);
    den += w[s];
  }
  return den === 0 ? null : fin(-num / den);
});

function extremeFn(name, field, highest, bars) {
  define(name, 'source@' + field + ' length!', opt({ returns: bars ? 'int' : 'float', sigs: [['length'], ['source', 'length']] }),
    function (ev, a) {
      const st = ev.state(MEM_1);
      st.push(src(a[0]), ev.bar);
      const len = lengthArg(ev, a[1], name);
      if (len === null) return null;
      const r = extreme(st, len, highest);
      if (r.value === null) return null;
      return bars ? st.epochAt(r.offset) - ev.bar : r.value;
    });
}
extremeFn('ta.highest', 'high', true, false);
extremeFn('ta.lowest', 'low', false, false);
extremeFn('ta.highestbars', 'high', true, true);
extremeFn('ta.lowestbars', 'low', false, true);

define('ta.percentrank', 'source! length!', S, function (ev, a) {
  const st = ev.state(MEM_4);
  const x = src(a[0]);
  st.push(x, ev.bar);
  const len = lengthArg(ev, a[1], 'ta.percentrank');
  if (len === null || x === null) return null;
  const w = st.raw(len + 1);
  if (w === null) return null;
  let count = 0;
  for (let s = 1; s <= len; ++s) if (w[s] !== null && w[s] <= w[0]) count++;
  return fin(count * 100 / len);
});

define('ta.correlation', 'source1! source2! length!', S, function (ev, a) {
  const st = ev.state(MEM_5);
  let x = src(a[0]);
  let y = src(a[1]);
  if (x === null || y === null) x = y = null;
  st.x.push(x, ev.bar);
  st.y.push(y, ev.bar);
  const len = lengthArg(ev, a[2], 'ta.correlation');
  if (len === null) return null;
  const wx = st.x.window(len);
  const wy = st.y.window(len);
  if (wx === null || wy === null) return null;
  const mx = mean(wx);
  const my = mean(wy);
  let cov = 0, sxx = 0, syy = 0;
  for (let i = 0; i < len; ++i) {
    const dx = wx[i] - mx;
    const dy = wy[i] - my;
    cov += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  const root = Math.sqrt(sxx * syy);
  return root === 0 ? null : fin(cov / root);
});

// Oscillators.
const rsiNative = NATIVE === null ? null : NATIVE.rsi;
const rsiState = NATIVE === null ? null : NATIVE.rsiState;
define('ta.rsi', 'source! length!^', S, NATIVE !== null ? function (ev, a) {
  var st = ev.frame.sites[ev.curSite];
  if (st === undefined) st = ev.state(rsiState);
  var n = a[1];
  // A length of na still moves the source's cell on, as below.
  var len = typeof n === 'number' && n >= 1 && n <= 2147483647 && (n | 0) === n ? n : lengthArg(ev, n, 'ta.rsi');
  return rsiNative(st, a[0], len, ev.bar);
} : function (ev, a) {
  var st = ev.frame.sites[ev.curSite];
  if (st === undefined) st = ev.state(MEM_6);
  var x0 = a[0];
  var x = typeof x0 === 'number' && x0 - x0 === 0 ? x0 : toNum(x0);
  var cell = st.b;
  if (ev.bar !== cell.ep) {
    // BarCell.begin, inline.
    if (cell.ep !== -1) cell.prev = cell.cur;
    cell.ep = ev.bar;
  }
  var p = cell.prev;
  cell.cur = x;
  var n = a[1];
  var len = typeof n === 'number' && n >= 1 && n <= 2147483647 && (n | 0) === n ? n : lengthArg(ev, n, 'ta.rsi');
  if (len === null) return null;
  var ch = x === null || p === null ? null : x - p;
  // max(ch, 0) and max(-ch, 0); both give +0 for a zero change, as Math.max does.
  var u = st.up.step(ch === null ? null : ch > 0 ? ch : 0, len, ev.bar);
  var d = st.down.step(ch === null ? null : -ch > 0 ? -ch : 0, len, ev.bar);
  if (u === null || d === null) return null;
  if (d === 0) return 100;
  if (u === 0) return 0;
  var out = 100 - 100 / (1 + u / d);
  return out - out === 0 ? out : null;
});

define('ta.macd', 'source! fastlen!^ slowlen!^ siglen!^', opt({ returns: 'tuple', tuple: 3 }), function (ev, a) {
  const fl = lengthArg(ev, a[1], 'ta.macd', 'fastlen');
  const sl = lengthArg(ev, a[2], 'ta.macd', 'slowlen');
  const gl = lengthArg(ev, a[3], 'ta.macd', 'siglen');
  if (fl === null || sl === null || gl === null) return NA3();
  const st = ev.state(MEM_7);
  const x = src(a[0]);
  const f = st.fast.step(x, fl, ev.bar);
  const s = st.slow.step(x, sl, ev.bar);
  const m = f === null || s === null ? null : fin(f - s);
  const g = st.sig.step(m, gl, ev.bar);
  return [m, g, m === null || g === null ? null : fin(m - g)];
});

define('ta.stoch', 'source! high! low! length!', S, function (ev, a) {
  const st = ev.state(MEM_8);
  st.h.push(src(a[1]), ev.bar);
  st.l.push(src(a[2]), ev.bar);
  st.s.push(src(a[0]), ev.bar);
  const len = lengthArg(ev, a[3], 'ta.stoch');
  if (len === null) return null;
  const hh = extreme(st.h, len, true).value;
  const ll = extreme(st.l, len, false).value;
  const x = st.s.at(0);
  if (hh === null || ll === null || x === null) return null;
  const r = q(x - ll, hh - ll);
  return r === null ? null : fin(100 * r);
});

define('ta.tsi', 'source! short_length!^ long_length!^', S, function (ev, a) {
  const st = ev.state(function () {
    return { b: new SampleBuffer(false), e1: new Smoother('ema'), e2: new Smoother('ema'), a1: new Smoother('ema'), a2: new Smoother('ema') };
  });
  const x = src(a[0]);
  st.b.push(x, ev.bar);
  const sh = lengthArg(ev, a[1], 'ta.tsi', 'short_length');
  const lo = lengthArg(ev, a[2], 'ta.tsi', 'long_length');
  if (sh === null || lo === null) return null;
  const p = st.b.at(1);
  const ch = x === null || p === null ? null : x - p;
  const n = st.e2.step(st.e1.step(ch, lo, ev.bar), sh, ev.bar);
  const d = st.a2.step(st.a1.step(ch === null ? null : Math.abs(ch), lo, ev.bar), sh, ev.bar);
  return q(n, d);
});

define('ta.cci', 'source! length!', S, function (ev, a) {
  const st = ev.state(MEM_1);
  st.push(src(a[0]), ev.bar);
  const len = lengthArg(ev, a[1], 'ta.cci');
  if (len === null) return null;
  const w = st.window(len);
  if (w === null) return null;
  const m = mean(w);
  let s = 0;
  for (let i = 0; i < len; ++i) s += Math.abs(w[i] - m);
  return q(w[0] - m, 0.015 * (s / len));
});

define('ta.mfi', 'series! length!', S, function (ev, a) {
  const st = ev.state(MEM_9);
  const x = src(a[0]);
  st.b.push(x, ev.bar);
  const len = lengthArg(ev, a[1], 'ta.mfi');
  if (len === null) return null;
  const p = st.b.at(1);
  const ch = x === null || p === null ? null : x - p;
  const vol = cur(ev).v;
  let up = null;
  let down = null;
  if (x !== null) {
    up = ch !== null && ch <= 0 ? vol * 0 : fin(vol * x);
    down = ch !== null && ch >= 0 ? vol * 0 : fin(vol * x);
  }
  const u = st.up.step(up, len, ev.bar);
  const l = st.down.step(down, len, ev.bar);
  const ratio = q(u, l);
  return ratio === null ? null : fin(100 - 100 / (1 + ratio));
});

define('ta.wpr', 'length!', S, function (ev, a) {
  const st = ev.state(MEM_10);
  const b = cur(ev);
  st.h.push(b.h, ev.bar);
  st.l.push(b.l, ev.bar);
  const len = lengthArg(ev, a[0], 'ta.wpr');
  if (len === null) return null;
  const hh = extreme(st.h, len, true).value;
  const ll = extreme(st.l, len, false).value;
  if (hh === null || ll === null) return null;
  const r = q(b.c - hh, hh - ll);
  return r === null ? null : fin(100 * r);
});

function momLike(ev, a, name, min) {
  const st = ev.state(MEM_4);
  const x = src(a[0]);
  st.push(x, ev.bar);
  const len = lengthArg(ev, a[1], name, 'length', min);
  if (len === null) return { x: null, past: null };
  return { x: x, past: st.at(len) };
}

define('ta.mom', 'source! length!', S, function (ev, a) {
  const r = momLike(ev, a, 'ta.mom', 1);
  return r.x === null || r.past === null ? null : fin(r.x - r.past);
});
define('ta.roc', 'source! length!', S, function (ev, a) {
  const r = momLike(ev, a, 'ta.roc', 1);
  if (r.x === null || r.past === null) return null;
  const v = q(r.x - r.past, r.past);
  return v === null ? null : fin(100 * v);
});
define('ta.change', 'source! length=1', opt({ returns: 'any' }), function (ev, a) {
  if (typeof a[0] === 'boolean') {
    const st = ev.state(MEM_4);
    const bit = a[0] ? 1 : 0;
    st.push(bit, ev.bar);
    let len = lengthArg(ev, a[1], 'ta.change', 'length', 0);
    if (len === null) len = 1;
    const past = st.at(len);
    return past !== null && past !== bit;
  }
  const r = momLike(ev, a, 'ta.change', 0);
  return r.x === null || r.past === null ? null : fin(r.x - r.past);
});

// Events.
define('ta.cum', 'source!', S, function (ev, a) {
  const st = ev.state(MEM_11);
  const x = src(a[0]);
  const p = st.begin(ev.bar);
  return st.set(p + (x === null ? 0 : x));
});

function crossFn(name, test, kind) {
  if (NATIVE !== null) {
    var cross = NATIVE.cross;
    var crossState = NATIVE.crossState;
    define(name, 'source1! source2!', opt({ returns: 'bool' }), function (ev, a) {
      var st = ev.frame.sites[ev.curSite];
      if (st === undefined) st = ev.state(crossState);
      return cross(st, a[0], a[1], ev.bar, kind);
    });
    return;
  }
  define(name, 'source1! source2!', opt({ returns: 'bool' }), function (ev, a) {
    var st = ev.frame.sites[ev.curSite];
    if (st === undefined) st = ev.state(MEM_12);
    var x0 = a[0];
    var y0 = a[1];
    var x = typeof x0 === 'number' && x0 - x0 === 0 ? x0 : toNum(x0);
    var y = typeof y0 === 'number' && y0 - y0 === 0 ? y0 : toNum(y0);
    // BarCell.begin for both cells, inline.
    var bar = ev.bar;
    var ca = st.a;
    var cb = st.b;
    if (bar !== ca.ep) {
      if (ca.ep !== -1) ca.prev = ca.cur;
      ca.ep = bar;
    }
    var px = ca.prev;
    ca.cur = x;
    if (bar !== cb.ep) {
      if (cb.ep !== -1) cb.prev = cb.cur;
      cb.ep = bar;
    }
    var py = cb.prev;
    cb.cur = y;
    if (x === null || y === null || px === null || py === null) return false;
    return test(x, y, px, py);
  });
}
function over(x, y, px, py) { return x > y && px <= py; }
function under(x, y, px, py) { return x < y && px >= py; }
crossFn('ta.crossover', over, 0);
crossFn('ta.crossunder', under, 1);
crossFn('ta.cross', function (x, y, px, py) { return over(x, y, px, py) || under(x, y, px, py); }, 2);

function risingFn(name, up) {
  define(name, 'source! length!', opt({ returns: 'bool' }), function (ev, a) {
    const st = ev.state(MEM_1);
    st.push(src(a[0]), ev.bar);
    const len = lengthArg(ev, a[1], name);
    if (len === null) return false;
    const w = st.raw(len + 1);
    if (w === null) return false;
    for (let s = 1; s <= len; ++s) {
      if (up ? !(w[0] > w[s]) : !(w[0] < w[s])) return false;
    }
    return true;
  });
}
risingFn('ta.rising', true);
risingFn('ta.falling', false);

define('ta.barssince', 'condition!', opt({ returns: 'int' }), function (ev, a) {
  const st = ev.state(MEM_13);
  const c = truthy(a[0]);
  const p = st.begin(ev.bar);
  return st.set(c ? 0 : p === null ? null : p + 1);
});

define('ta.valuewhen', 'condition! source! occurrence!', S, function (ev, a) {
  const st = ev.state(MEM_14);
  if (st.ep === ev.bar && st.pushedAt === ev.bar) {
    st.vals.pop();
    st.pushedAt = -1;
  }
  st.ep = ev.bar;
  if (truthy(a[0])) {
    st.vals.push(src(a[1]));
    st.pushedAt = ev.bar;
    if (st.vals.length > 10000) st.vals.splice(0, 5000);
  }
  const occ = lengthArg(ev, a[2], 'ta.valuewhen', 'occurrence', 0);
  if (occ === null) return null;
  const i = st.vals.length - 1 - occ;
  return i >= 0 ? st.vals[i] : null;
});

function pivotFn(name, field, high) {
  define(name, 'source@' + field + ' leftbars! rightbars!', opt({ sigs: [['leftbars', 'rightbars'], ['source', 'leftbars', 'rightbars']] }),
    function (ev, a) {
      const st = ev.state(MEM_4);
      st.push(src(a[0]), ev.bar);
      const lb = lengthArg(ev, a[1], name, 'leftbars', 0);
      const rb = lengthArg(ev, a[2], name, 'rightbars', 0);
      if (lb === null || rb === null) return null;
      const w = st.raw(lb + rb + 1);
      if (w === null) return null;
      const c = w[rb];
      if (c === null) return null;
      for (let s = rb + 1; s <= rb + lb; ++s) {
        if (w[s] === null || (high ? !(w[s] < c) : !(w[s] > c))) return null;
      }
      for (let s = 0; s < rb; ++s) {
        if (w[s] === null || (high ? !(w[s] <= c) : !(w[s] >= c))) return null;
      }
      return c;
    });
}
pivotFn('ta.pivothigh', 'high', true);
pivotFn('ta.pivotlow', 'low', false);

// Ranges, bands and trend.
define('ta.tr', 'handle_na=false', S, function (ev, a) {
  return trueRange(ev, ev.bar, truthy(a[0]));
});

define('ta.atr', 'length!^', S, function (ev, a) {
  const len = lengthArg(ev, a[0], 'ta.atr');
  if (len === null) return null;
  const st = ev.state(MEM_15);
  return st.step(trueRange(ev, ev.bar, true), len, ev.bar);
});

// The window's mean and biased deviation read from the buffer in place: the same sums in the same
// order as mean(window(n)) and deviation(window(n), true), without the window array. `out`, when
// given, is filled and returned in place of a new list (for a caller that reads it at once).
const bandsNative = NATIVE === null ? null : NATIVE.bands;
const bandsState = NATIVE === null ? null : NATIVE.window;
function bands(ev, a, name, out) {
  if (bandsNative !== null) {
    var ns = ev.frame.sites[ev.curSite];
    if (ns === undefined) ns = ev.state(bandsState);
    var nn = a[1];
    var nlen = typeof nn === 'number' && nn >= 1 && nn <= 2147483647 && (nn | 0) === nn ? nn : lengthArg(ev, nn, name);
    return bandsNative(ns, a[0], nlen, a[2], ev.bar, out);
  }
  var st = ev.frame.sites[ev.curSite];
  if (st === undefined) st = ev.state(MEM_1);
  var x = a[0];
  st.push(typeof x === 'number' && x - x === 0 ? x : toNum(x), ev.bar);
  var n = a[1];
  var len = typeof n === 'number' && n >= 1 && n <= 2147483647 && (n | 0) === n ? n : lengthArg(ev, n, name);
  var m0 = a[2];
  var mult = typeof m0 === 'number' && m0 - m0 === 0 ? m0 : toNum(m0);
  var basis = len === null || mult === null ? null : st.meanOf(len);
  if (basis === null) return naInto(out);
  // A buffer that skips na holds no na, so its window is its last len samples.
  var v = st.v;
  var j = v.length - 1;
  var stop = j - len;
  var sum = 0;
  while (j > stop) {
    var d = v[j] - basis;
    var dd = d * d;
    // |d| <= 1e-10 gives d * d <= 1e-10 * 1e-10 < 2e-20 (rounding keeps order), so a larger
    // square needs no second look; below it the exact test decides.
    if (dd <= 2e-20 && d <= 1e-10 && d >= -1e-10) dd = 0;
    sum += dd;
    --j;
  }
  // The divisor as a non-integer-typed number, as in meanOf.
  var q = sum / (len * 1.5 / 1.5);
  if (q - q !== 0) return naInto(out);
  var dev = Math.sqrt(q);
  // fin() of two numbers, inline.
  var up = basis + mult * dev;
  var lo = basis - mult * dev;
  up = up - up === 0 ? up : null;
  lo = lo - lo === 0 ? lo : null;
  if (out === null) return [basis, up, lo];
  out[0] = basis;
  out[1] = up;
  out[2] = lo;
  return out;
}
function naInto(out) {
  if (out === null) return NA3();
  out[0] = null;
  out[1] = null;
  out[2] = null;
  return out;
}
const BB = define('ta.bb', 'series! length! mult!', opt({ returns: 'tuple', tuple: 3 }), function (ev, a) { return bands(ev, a, 'ta.bb', null); });
// For a tuple declaration, which copies the values out before anything else runs.
BB.tupleInto = function (out) { return function (ev, a) { return bands(ev, a, 'ta.bb', out); }; };
define('ta.bbw', 'series! length! mult!', S, function (ev, a) {
  const r = bands(ev, a, 'ta.bbw', null);
  if (r[0] === null || r[1] === null || r[2] === null) return null;
  const v = q(r[1] - r[2], r[0]);
  return v === null ? null : fin(v * 100);
});

function keltner(ev, a, name) {
  const len = lengthArg(ev, a[1], name);
  if (len === null) return NA3();
  const st = ev.state(MEM_16);
  const b = cur(ev);
  const rs = truthy(a[3]) ? trueRange(ev, ev.bar, false) : fin(b.h - b.l);
  const basis = st.basis.step(src(a[0]), len, ev.bar);
  const range = st.range.step(rs, len, ev.bar);
  const mult = toNum(a[2]);
  if (basis === null || range === null || mult === null) return [basis, null, null];
  return [basis, fin(basis + range * mult), fin(basis - range * mult)];
}
define('ta.kc', 'series! length!^ mult! useTrueRange=true', opt({ returns: 'tuple', tuple: 3 }), function (ev, a) { return keltner(ev, a, 'ta.kc'); });
define('ta.kcw', 'series! length!^ mult! useTrueRange=true', S, function (ev, a) {
  const r = keltner(ev, a, 'ta.kcw');
  if (r[0] === null || r[1] === null || r[2] === null) return null;
  return q(r[1] - r[2], r[0]);
});

define('ta.dmi', 'diLength!^ adxSmoothing!^', opt({ returns: 'tuple', tuple: 3 }), function (ev, a) {
  const st = ev.state(function () {
    return {
      h: new SampleBuffer(false), l: new SampleBuffer(false), tr: new Smoother('rma'), plus: new Smoother('rma'),
      minus: new Smoother('rma'), adx: new Smoother('rma'), fp: new NaFiller(), fm: new NaFiller(),
    };
  });
  const b = cur(ev);
  st.h.push(b.h, ev.bar);
  st.l.push(b.l, ev.bar);
  const di = lengthArg(ev, a[0], 'ta.dmi', 'diLength');
  const sm = lengthArg(ev, a[1], 'ta.dmi', 'adxSmoothing');
  if (di === null || sm === null) return NA3();
  const ph = st.h.at(1);
  const pl = st.l.at(1);
  const up = ph === null ? null : b.h - ph;
  const down = pl === null ? null : -(b.l - pl);
  const plusDM = up === null ? null : (down !== null && up > down && up > 0 ? up : 0);
  const minusDM = down === null ? null : (up !== null && down > up && down > 0 ? down : 0);
  const trAvg = st.tr.step(trueRange(ev, ev.bar, false), di, ev.bar);
  const plusAvg = st.plus.step(plusDM, di, ev.bar);
  const minusAvg = st.minus.step(minusDM, di, ev.bar);
  const pdi = st.fp.step(q(plusAvg === null ? null : 100 * plusAvg, trAvg), ev.bar);
  const mdi = st.fm.step(q(minusAvg === null ? null : 100 * minusAvg, trAvg), ev.bar);
  let dx = null;
  if (pdi !== null && mdi !== null) {
    const sum = pdi + mdi;
    dx = fin(Math.abs(pdi - mdi) / (sum === 0 ? 1 : sum));
  }
  const adx = st.adx.step(dx, sm, ev.bar);
  return [pdi, mdi, adx === null ? null : fin(100 * adx)];
});

define('ta.sar', 'start! inc! max!', S, function (ev, a) {
  const start = toNum(a[0]);
  const inc = toNum(a[1]);
  const mx = toNum(a[2]);
  if (start === null || inc === null || mx === null) return null;
  const st = ev.state(MEM_17);
  const i = ev.bar;
  const B = ev.bars;
  const c = st.step(i, function (P) {
    let r = P.result;
    let mm = P.maxMin;
    let acc = P.accel;
    let below = P.isBelow;
    let first = false;
    if (i === 1) {
      if (B[1].c > B[0].c) {
        below = true;
        mm = B[1].h;
        r = B[0].l;
      } else {
        below = false;
        mm = B[1].l;
        r = B[0].h;
      }
      first = true;
      acc = start;
    }
    if (r === null || mm === null || acc === null || below === null) {
      return { result: P.result, maxMin: P.maxMin, accel: P.accel, isBelow: P.isBelow, out: null };
    }
    const h = B[i].h;
    const l = B[i].l;
    r = r + acc * (mm - r);
    if (below) {
      if (r > l) {
        first = true;
        below = false;
        r = Math.max(h, mm);
        mm = l;
        acc = start;
      }
    } else if (r < h) {
      first = true;
      below = true;
      r = Math.min(l, mm);
      mm = h;
      acc = start;
    }
    if (!first) {
      if (below && h > mm) {
        mm = h;
        acc = Math.min(acc + inc, mx);
      } else if (!below && l < mm) {
        mm = l;
        acc = Math.min(acc + inc, mx);
      }
    }
    if (below) {
      r = Math.min(r, B[i - 1].l);
      if (i > 1) r = Math.min(r, B[i - 2].l);
    } else {
      r = Math.max(r, B[i - 1].h);
      if (i > 1) r = Math.max(r, B[i - 2].h);
    }
    r = fin(r);
    return { result: r, maxMin: mm, accel: acc, isBelow: below, out: r };
  });
  return c.out;
});

define('ta.supertrend', 'factor! atrPeriod!^', opt({ returns: 'tuple', tuple: 2 }), function (ev, a) {
  const factor = toNum(a[0]);
  const len = lengthArg(ev, a[1], 'ta.supertrend', 'atrPeriod');
  if (factor === null || len === null) return [null, null];
  const st = ev.state(MEM_18);
  const i = ev.bar;
  const b = ev.bars[i];
  const atr = st.atr.step(trueRange(ev, i, true), len, i);
  const rec = st.cell.step(i, function (P) {
    const hl2 = (b.h + b.l) / 2;
    const prevClose = i > 0 ? ev.bars[i - 1].c : null;
    const prevLower = P.lower === null ? 0 : P.lower;
    const prevUpper = P.upper === null ? 0 : P.upper;
    let lower = atr === null ? null : fin(hl2 - factor * atr);
    let upper = atr === null ? null : fin(hl2 + factor * atr);
    const gt = function (x, y) { return x !== null && y !== null && x > y; };
    const lt = function (x, y) { return x !== null && y !== null && x < y; };
    if (!(gt(lower, prevLower) || lt(prevClose, prevLower))) lower = prevLower;
    if (!(lt(upper, prevUpper) || gt(prevClose, prevUpper))) upper = prevUpper;
    let dir;
    if (P.atr === null) dir = 1;
    else if (P.st !== null && P.st === prevUpper) dir = gt(b.c, upper) ? -1 : 1;
    else dir = lt(b.c, lower) ? 1 : -1;
    return { atr: atr, lower: lower, upper: upper, st: dir === -1 ? lower : upper, dir: dir };
  });
  if (atr === null) return [null, null];
  return [rec.st, rec.dir];
});

define('ta.vwap', 'source!', S, function (ev, a) {
  const b = cur(ev);
  const day = Math.floor(b.t / 86400000) * 86400000;
  const x = src(a[0]);
  const st = ev.state(MEM_19);
  const c = st.step(ev.bar, function (P) {
    const base = P.day === day ? P : { day: day, pv: 0, v: 0 };
    if (x === null) return base;
    return { day: day, pv: base.pv + x * b.v, v: base.v + b.v };
  });
  if (x === null || c.v === 0) return null;
  return fin(c.pv / c.v);
});

// Whole-run series variables.
export function computeSeries(name, bars) {
  const n = bars.length;
  const out = new Array(n);
  if (name === 'ta.tr') {
    for (let i = 0; i < n; ++i) {
      if (i === 0) { out[i] = null; continue; }
      const b = bars[i];
      const pc = bars[i - 1].c;
      out[i] = fin(Math.max(b.h - b.l, Math.abs(b.h - pc), Math.abs(b.l - pc)));
    }
  } else if (name === 'ta.obv') {
    let v = 0;
    for (let i = 0; i < n; ++i) {
      if (i > 0) v = v + Math.sign(bars[i].c - bars[i - 1].c) * bars[i].v;
      out[i] = fin(v);
    }
  } else if (name === 'ta.accdist') {
    let v = 0;
    for (let i = 0; i < n; ++i) {
      const b = bars[i];
      v += b.h === b.l ? 0 : ((2 * b.c - b.l - b.h) / (b.h - b.l)) * b.v;
      out[i] = fin(v);
    }
  } else if (name === 'ta.vwap') {
    let day = NaN;
    let pv = 0;
    let vs = 0;
    for (let i = 0; i < n; ++i) {
      const b = bars[i];
      const d = Math.floor(b.t / 86400000);
      if (d !== day) {
        day = d;
        pv = 0;
        vs = 0;
      }
      pv += ((b.h + b.l + b.c) / 3) * b.v;
      vs += b.v;
      out[i] = vs === 0 ? null : fin(pv / vs);
    }
  }
  return out;
}
