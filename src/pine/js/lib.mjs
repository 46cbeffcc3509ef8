// Conversions, math, strings, colours, inputs, built-in variables and constants.
import { define } from './builtins.mjs';
import { toNum, truthy, fin, isColor, colorFromHex, colorToHex, fixedText, fixedDecimals } from './values.mjs';
import { numText, REFUSAL } from './errors.mjs';
import { RollingSum, NaFiller, lengthArg } from './ta.mjs';

export const SOURCE_NAMES = ['open', 'high', 'low', 'close', 'volume', 'hl2', 'hlc3', 'ohlc4', 'hlcc4'];

// Built-in variables: type, qualifier.
export const BUILTIN_VARS = Object.create(null);
function bv(names, t, q) { names.forEach(function (n) { BUILTIN_VARS[n] = { t: t, q: q }; }); }
bv(['open', 'high', 'low', 'close', 'volume', 'hl2', 'hlc3', 'ohlc4', 'hlcc4'], 'float', 'series');
bv(['time', 'time_close', 'bar_index', 'last_bar_index'], 'int', 'series');
bv(['timeframe.period', 'syminfo.ticker'], 'string', 'simple');
bv(['syminfo.mintick'], 'float', 'simple');
bv(['barstate.isfirst', 'barstate.islast', 'barstate.isconfirmed'], 'bool', 'series');
bv(['ta.tr', 'ta.obv', 'ta.accdist', 'ta.vwap'], 'float', 'series');

export function isBuiltinVar(name) { return Object.prototype.hasOwnProperty.call(BUILTIN_VARS, name); }

function barField(b, name) {
  switch (name) {
    case 'open': return b.o;
    case 'high': return b.h;
    case 'low': return b.l;
    case 'close': return b.c;
    case 'volume': return b.v;
    case 'hl2': return fin((b.h + b.l) / 2);
    case 'hlc3': return fin((b.h + b.l + b.c) / 3);
    case 'ohlc4': return fin((b.o + b.h + b.l + b.c) / 4);
    case 'hlcc4': return fin((b.h + b.l + b.c + b.c) / 4);
    default: return null;
  }
}

export function builtinVarValue(ev, name, n) {
  const j = ev.bar - n;
  const inRun = j >= 0 && j < ev.bars.length;
  switch (name) {
    case 'time': return inRun ? ev.bars[j].t : null;
    case 'time_close': return inRun ? fin(ev.bars[j].t + ev.host.intervalMs) : null;
    case 'bar_index': return j >= 0 ? ev.host.barIndexBase + j : null;
    case 'last_bar_index': return ev.host.barIndexBase + ev.bars.length - 1;
    case 'timeframe.period': return ev.host.timeframe;
    case 'syminfo.ticker': return ev.host.ticker;
    case 'syminfo.mintick': return ev.host.mintick;
    case 'barstate.isfirst': return j === 0;
    case 'barstate.islast': return j === ev.bars.length - 1;
    case 'barstate.isconfirmed': return true;
    case 'ta.tr': case 'ta.obv': case 'ta.accdist': case 'ta.vwap': {
      const s = ev.series(name);
      return inRun ? s[j] : null;
    }
    default:
      return inRun ? barField(ev.bars[j], name) : null;
  }
}

// Constants.
export const CONSTANTS = Object.create(null);
const COLORS = {
  aqua: '#00BCD4', black: '#363A45', blue: '#2962FF', fuchsia: '#E040FB', gray: '#787B86', green: '#4CAF50',
  lime: '#00E676', maroon: '#880E4F', navy: '#311B92', olive: '#808000', orange: '#FF9800', purple: '#9C27B0',
  red: '#F23645', silver: '#B2B5BE', teal: '#089981', white: '#FFFFFF', yellow: '#FDD835',
};
Object.keys(COLORS).forEach(function (k) { CONSTANTS['color.' + k] = colorFromHex(COLORS[k]); });
CONSTANTS['math.pi'] = Math.PI;
CONSTANTS['math.e'] = Math.E;
CONSTANTS['math.phi'] = (1 + Math.sqrt(5)) / 2;
CONSTANTS['math.rphi'] = (Math.sqrt(5) - 1) / 2;
function enumConsts(prefix, words, strip) {
  words.forEach(function (w) { CONSTANTS[prefix + (strip ? 'style_' : '') + w] = w; });
}
enumConsts('plot.', ['line', 'linebr', 'stepline', 'histogram', 'columns', 'circles', 'cross', 'area'], true);
enumConsts('shape.', ['xcross', 'cross', 'triangleup', 'triangledown', 'flag', 'circle', 'arrowup', 'arrowdown',
  'labelup', 'labeldown', 'square', 'diamond']);
enumConsts('location.', ['abovebar', 'belowbar', 'top', 'bottom', 'absolute']);
enumConsts('size.', ['auto', 'tiny', 'small', 'normal', 'large', 'huge']);
enumConsts('hline.', ['solid', 'dotted', 'dashed'], true);
enumConsts('display.', ['all', 'none']);
enumConsts('format.', ['price', 'volume', 'percent', 'mintick', 'inherit']);

export function isConstant(name) { return Object.prototype.hasOwnProperty.call(CONSTANTS, name); }

// Number and value texts.
export function formatNumber(n, format, mintick) {
  if (format === null || format === undefined || format === 'price' || format === 'inherit') {
    return Number.isInteger(n) ? numText(n) : fixedDecimals(n, 0, 8);
  }
  if (format === 'mintick') {
    let d = Math.round(-Math.log10(mintick));
    if (!(d >= 0)) d = 0;
    if (d > 10) d = 10;
    return fixedText(Math.round(n / mintick) * mintick, d);
  }
  if (format === 'percent') return fixedText(n, 2) + '%';
  if (format === 'volume') {
    const m = Math.abs(n);
    let div = 1;
    let suffix = '';
    if (m >= 1e9) { div = 1e9; suffix = 'B'; } else if (m >= 1e6) { div = 1e6; suffix = 'M'; } else if (m >= 1e3) { div = 1e3; suffix = 'K'; }
    return fixedDecimals(n / div, 0, 3) + suffix;
  }
  const m = /^[#0,]*(\.([#0]+))?$/.exec(format);
  if (m) {
    const after = m[2] || '';
    const min = after.replace(/#/g, '').length;
    return fixedDecimals(n, min, after.length);
  }
  throw { zaruFail: 'str.tostring: format "' + format + '" ' + REFUSAL };
}

export function toText(v, format, mintick) {
  if (v === null || v === undefined) return 'NaN';
  if (typeof v === 'string') return v;
  if (typeof v === 'boolean') return v ? 'true' : 'false';
  if (typeof v === 'number') return formatNumber(v, typeof format === 'string' ? format : null, mintick);
  if (isColor(v)) return colorToHex(v);
  if (Array.isArray(v)) {
    return '[' + v.map(function (x) { return toText(x, null, mintick); }).join(', ') + ']';
  }
  if (v.h) return v.h + '#' + v.id;
  return String(v);
}

function safeText(ev, v, format) {
  try {
    return toText(v, format, ev.host.mintick);
  } catch (e) {
    if (e && e.zaruFail) ev.fail(e.zaruFail);
    throw e;
  }
}

export function formatTemplate(ev, tpl, vals) {
  let out = '';
  let i = 0;
  while (i < tpl.length) {
    const c = tpl.charAt(i);
    if (c === '{') {
      const close = tpl.indexOf('}', i + 1);
      const inner = close >= 0 ? tpl.slice(i + 1, close) : null;
      if (inner !== null && inner.indexOf('{') < 0) {
        const ph = '{' + inner + '}';
        const parts = inner.split(',').map(function (p) { return p.trim(); });
        const idx = parts[0] === '' ? 0 : (/^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(parts[0]) ? Number(parts[0]) : NaN);
        if (!(Number.isInteger(idx) && idx >= 0 && idx < vals.length)) {
          ev.fail('str.format: placeholder ' + ph + ' has no matching argument');
        }
        if (parts.length === 1) out += safeText(ev, vals[idx], null);
        else if (parts.length === 3 && parts[1] === 'number') out += safeText(ev, vals[idx], parts[2]);
        else ev.fail('str.format: only {0} and {0,number,#.##} placeholders are supported in Zaru-daza v1 (got ' + ph + ')');
        i = close + 1;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

// Conversions and na.
define('nz', 'source! replacement=0', { returns: 'any' }, function (ev, a) { return a[0] === null ? a[1] : a[0]; });
define('na', 'x!', { returns: 'bool' }, function (ev, a) { return a[0] === null; });
define('fixnan', 'source!', { stateful: true }, function (ev, a) {
  const st = ev.state(function () { return new NaFiller(); });
  return st.step(toNum(a[0]), ev.bar);
});
define('int', 'x!', { returns: 'int' }, function (ev, a) {
  const n = toNum(a[0]);
  return n === null ? null : Math.trunc(n);
});
define('float', 'x!', {}, function (ev, a) { return toNum(a[0]); });
define('bool', 'x!', { returns: 'bool' }, function (ev, a) { return truthy(a[0]); });

// Math.
function math1(name, f, returns) {
  define('math.' + name, 'number!', { returns: returns || 'float' }, function (ev, a) {
    const n = toNum(a[0]);
    return n === null ? null : fin(f(n));
  });
}
math1('abs', Math.abs);
math1('sign', Math.sign);
math1('sqrt', Math.sqrt);
math1('exp', Math.exp);
math1('log', Math.log);
math1('log10', Math.log10);
math1('sin', Math.sin);
math1('cos', Math.cos);
math1('tan', Math.tan);
math1('asin', Math.asin);
math1('acos', Math.acos);
math1('atan', Math.atan);
math1('ceil', Math.ceil, 'int');
math1('floor', Math.floor, 'int');
math1('todegrees', function (x) { return x * 180 / Math.PI; });
math1('toradians', function (x) { return x * Math.PI / 180; });

define('math.round', 'number! precision', { returns: 'float' }, function (ev, a) {
  const n = toNum(a[0]);
  if (n === null) return null;
  const p = toNum(a[1]);
  if (p === null) return fin(Math.round(n));
  const f = Math.pow(10, Math.trunc(p));
  return fin(Math.round(n * f) / f);
});
define('math.pow', 'base! exponent!', {}, function (ev, a) {
  const x = toNum(a[0]);
  const y = toNum(a[1]);
  return x === null || y === null ? null : fin(Math.pow(x, y));
});
function mathN(name, f) {
  define('math.' + name, 'number0!', { variadic: true }, function (ev, a) {
    const xs = [];
    for (let i = 0; i < a.length; ++i) {
      const n = toNum(a[i]);
      if (n === null) return null;
      xs.push(n);
    }
    return fin(f(xs));
  });
}
mathN('max', function (xs) { return Math.max.apply(null, xs); });
mathN('min', function (xs) { return Math.min.apply(null, xs); });
mathN('avg', function (xs) {
  let s = 0;
  for (let i = 0; i < xs.length; ++i) s += xs[i];
  return s / xs.length;
});
define('math.sum', 'source! length!', { stateful: true }, function (ev, a) {
  const len = lengthArg(ev, a[1], 'math.sum');
  if (len === null) return null;
  const st = ev.state(function () { return new RollingSum(); });
  return st.step(toNum(a[0]), len, ev.bar);
});
define('math.round_to_mintick', 'number!', {}, function (ev, a) {
  const n = toNum(a[0]);
  const m = ev.host.mintick;
  if (n === null || !(m > 0)) return null;
  return fin(Math.round(n / m) * m);
});

export function Mulberry32(seed) {
  this.s = Math.trunc(seed) >>> 0;
}
Mulberry32.prototype.next = function () {
  this.s = (this.s + 0x6D2B79F5) >>> 0;
  let z = this.s;
  z = Math.imul(z ^ (z >>> 15), z | 1) >>> 0;
  z = (z ^ (z + Math.imul(z ^ (z >>> 7), z | 61))) >>> 0;
  return ((z ^ (z >>> 14)) >>> 0) / 4294967296;
};

define('math.random', 'min=0 max=1 seed', { stateful: true }, function (ev, a) {
  const lo = toNum(a[0]);
  const hi = toNum(a[1]);
  if (lo === null || hi === null) return null;
  const seed = toNum(a[2]);
  let r;
  if (seed === null) r = ev.random();
  else {
    const st = ev.state(function () { return new Mulberry32(seed); });
    r = st.next();
  }
  return fin(lo + r * (hi - lo));
});

// Strings.
define('str.tostring', 'value! format', { returns: 'string' }, function (ev, a) {
  return safeText(ev, a[0], typeof a[1] === 'string' ? a[1] : null);
});
define('str.format', 'formatString!', { returns: 'string', variadic: true }, function (ev, a) {
  if (typeof a[0] !== 'string') return null;
  return formatTemplate(ev, a[0], a.slice(1));
});
define('str.length', 'string!', { returns: 'int' }, function (ev, a) {
  return typeof a[0] === 'string' ? a[0].length : null;
});
define('str.contains', 'source! str!', { returns: 'bool' }, function (ev, a) {
  return typeof a[0] === 'string' && typeof a[1] === 'string' && a[0].indexOf(a[1]) >= 0;
});

// Colours.
function clamp(x, lo, hi) { return x < lo ? lo : x > hi ? hi : x; }
export function colorNew(c, transp) {
  const t = toNum(transp);
  if (!isColor(c) || t === null) return null;
  return { r: c.r, g: c.g, b: c.b, t: clamp(t, 0, 100) };
}
export function colorRgb(r, g, b, t) {
  const xs = [toNum(r), toNum(g), toNum(b), toNum(t)];
  if (xs[0] === null || xs[1] === null || xs[2] === null || xs[3] === null) return null;
  return { r: clamp(xs[0], 0, 255), g: clamp(xs[1], 0, 255), b: clamp(xs[2], 0, 255), t: clamp(xs[3], 0, 100) };
}
define('color.new', 'color! transp!', { returns: 'color' }, function (ev, a) { return colorNew(a[0], a[1]); });
define('color.rgb', 'red! green! blue! transp=0', { returns: 'color' }, function (ev, a) { return colorRgb(a[0], a[1], a[2], a[3]); });
['r', 'g', 'b', 't'].forEach(function (k) {
  define('color.' + k, 'color!', {}, function (ev, a) { return isColor(a[0]) ? a[0][k] : null; });
});
define('color.from_gradient', 'value! bottom_value! top_value! bottom_color! top_color!', { returns: 'color' }, function (ev, a) {
  const v = toNum(a[0]);
  const lo = toNum(a[1]);
  const hi = toNum(a[2]);
  const c0 = a[3];
  const c1 = a[4];
  if (v === null || lo === null || hi === null || !isColor(c0) || !isColor(c1)) return null;
  const f = hi === lo ? 0 : clamp((v - lo) / (hi - lo), 0, 1);
  return {
    r: c0.r + (c1.r - c0.r) * f, g: c0.g + (c1.g - c0.g) * f, b: c0.b + (c1.b - c0.b) * f, t: c0.t + (c1.t - c0.t) * f,
  };
});

// Inputs: resolved by the interpreter, never run as functions.
function inputFn(name, params, kind) {
  const d = define(name, params, { returns: kind, constAll: true }, function () {
    throw new Error('input.* is resolved by the interpreter');
  });
  d.inputKind = kind;
}
inputFn('input', 'defval! title tooltip inline group confirm display options minval maxval step', null);
inputFn('input.int', 'defval! title minval maxval step tooltip inline group confirm display options', 'int');
inputFn('input.float', 'defval! title minval maxval step tooltip inline group confirm display options', 'float');
inputFn('input.bool', 'defval! title tooltip inline group confirm display', 'bool');
inputFn('input.string', 'defval! title options tooltip inline group confirm display', 'string');
inputFn('input.source', 'defval! title tooltip inline group confirm display', 'source');
inputFn('input.color', 'defval! title tooltip inline group confirm display', 'color');
inputFn('input.timeframe', 'defval! title options tooltip inline group confirm display', 'timeframe');

function optionText(o) { return typeof o === 'number' ? numText(o) : String(o); }

export function checkInputValue(inp, v) {
  const pre = 'Input "' + inp.title + '" ';
  const k = inp.kind;
  if (k === 'int' || k === 'float') {
    if (typeof v !== 'number' || !Number.isFinite(v) || (k === 'int' && !Number.isInteger(v))) {
      return pre + (k === 'int' ? 'must be an integer' : 'must be a number');
    }
    if (typeof inp.minval === 'number' && v < inp.minval) return pre + 'must be at least ' + numText(inp.minval);
    if (typeof inp.maxval === 'number' && v > inp.maxval) return pre + 'must be at most ' + numText(inp.maxval);
  } else if (k === 'bool') {
    if (v !== true && v !== false) return pre + 'must be true or false';
  } else if (k === 'color') {
    if (typeof v !== 'string' || !/^#([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$/.test(v)) return pre + 'must be a colour like #RRGGBB or #RRGGBBAA';
  } else if (k === 'source') {
    if (SOURCE_NAMES.indexOf(v) < 0) return pre + 'must be one of ' + SOURCE_NAMES.join(', ');
  } else if (typeof v !== 'string') {
    return pre + 'must be text';
  }
  if (inp.options) {
    let found = false;
    for (let i = 0; i < inp.options.length; ++i) if (inp.options[i] === v) found = true;
    if (!found) return pre + 'must be one of ' + inp.options.map(optionText).join(', ');
  }
  return null;
}

export function resolveInputs(inputs, supplied, timeframe, raiseAt) {
  const out = [];
  const given = supplied && typeof supplied === 'object' && !Array.isArray(supplied) ? supplied : {};
  for (let i = 0; i < inputs.length; ++i) {
    const inp = inputs[i];
    const key = String(inp.id);
    let v = inp.defval;
    if (Object.prototype.hasOwnProperty.call(given, key)) {
      const s = given[key];
      const msg = checkInputValue(inp, s);
      if (msg !== null) raiseAt('input', msg, inp);
      v = s;
    }
    if (inp.kind === 'color') v = colorFromHex(v);
    else if (inp.kind === 'timeframe') {
      if (!(v === '' || v === timeframe)) {
        raiseAt('unsupported', 'input.timeframe: only the chart timeframe is supported in Zaru-daza v1 (got "' + v + '")', inp);
      }
      v = timeframe;
    }
    out.push(v);
  }
  return out;
}

export function sourceValue(ev, name) { return builtinVarValue(ev, name, 0); }
