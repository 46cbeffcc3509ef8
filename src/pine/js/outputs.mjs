// Output calls: plots, shapes, lines, fills, colours and alert conditions.
import { define } from './builtins.mjs';
import { toNum, truthy, isColor, isHandle, colorToHex } from './values.mjs';

function text(v, d) { return typeof v === 'string' ? v : d; }
function intOr(v, d) {
  const n = toNum(v);
  return n === null ? d : Math.trunc(n);
}
// Colour texts per bar are the hot part of outputs; literal, default and
// constant colours are shared objects, so their text is kept on them.
function hex(c) {
  if (!isColor(c)) return null;
  let h = c.hexText;
  if (h === undefined) {
    h = colorToHex(c);
    Object.defineProperty(c, 'hexText', { value: h, enumerable: false });
  }
  return h;
}
function naList(n) {
  const a = new Array(n);
  for (let i = 0; i < n; ++i) a[i] = null;
  return a;
}

// The record of this output call, made on its first execution.
function record(ev, make, a, n) {
  let idx = ev.memory();
  if (idx === undefined) idx = ev.remember(ev.addOutput(make(a, n)));
  return ev.output(idx);
}

const OUT = { output: true, returns: 'void' };
function o(extra) {
  const r = { output: true, returns: 'void', constAll: true };
  for (const k in extra) r[k] = extra[k];
  return r;
}

function makePlot(a, n) {
  return {
    kind: 'plot', title: text(a[1], ''), display: text(a[11], 'all'), style: text(a[4], 'line'),
    linewidth: intOr(a[3], 1), offset: intOr(a[7], 0), histbase: toNum(a[6]) === null ? 0 : toNum(a[6]),
    showLast: intOr(a[10], null), values: naList(n), colors: naList(n),
  };
}

// One bar of a plot; the handle is made only where the script uses it.
function plotBar(ev, a) {
  // record(), inline.
  var idx = ev.frame.sites[ev.curSite];
  if (idx === undefined) idx = ev.remember(ev.addOutput(makePlot(a, ev.bars.length)));
  var rec = ev.outputs[idx];
  var x = a[0];
  var v = typeof x === 'number' && x - x === 0 ? x : toNum(x);
  rec.values[ev.bar] = v;
  if (v === null) rec.colors[ev.bar] = null;
  else {
    // A colour already seen carries its text.
    var c = a[2];
    var h = c !== null && typeof c === 'object' ? c.hexText : undefined;
    rec.colors[ev.bar] = h !== undefined ? h : hex(c);
  }
  return null;
}

const PLOT = define('plot', 'series! title=\'\' color=#2962FF linewidth=1 style=\'line\' trackprice histbase=0 offset=0 join editable show_last display=\'all\' format precision',
  o({ returns: 'handle', constExcept: ['series', 'color'], unsupportedArgs: ['force_overlay'] }), function (ev, a) {
    plotBar(ev, a);
    return { h: 'plot', id: ev.outputs[ev.memory()].id };
  });
PLOT.whenUnused = plotBar;
// An unused plot's only effect is its values and colours.
PLOT.plotValuesOnly = true;

function shapeFn(name, params, kind) {
  const make = function (a, n) {
    const r = { kind: kind, title: text(a[1], '') };
    if (kind === 'plotarrow') {
      r.display = text(a[9], 'all');
      r.style = null;
      r.char = null;
      r.location = 'absolute';
      r.size = 'auto';
      r.text = '';
      r.offset = intOr(a[4], 0);
      r.showLast = intOr(a[8], null);
    } else {
      r.display = text(a[11], 'all');
      r.style = kind === 'plotshape' ? text(a[2], 'xcross') : null;
      r.char = kind === 'plotchar' ? text(a[2], '\u2605') : null;
      r.location = text(a[3], 'abovebar');
      r.size = text(a[9], 'auto');
      r.text = text(a[6], '');
      r.offset = intOr(a[5], 0);
      r.showLast = intOr(a[10], null);
    }
    r.values = naList(n);
    r.colors = naList(n);
    r.textColors = naList(n);
    return r;
  };
  define(name, params, o({ constExcept: kind === 'plotarrow' ? ['series', 'colorup', 'colordown'] : ['series', 'color', 'textcolor'] }),
    function (ev, a) {
      const rec = record(ev, make, a, ev.bars.length);
      const i = ev.bar;
      if (kind === 'plotarrow') {
        let v = toNum(a[0]);
        if (v === 0) v = null;
        rec.values[i] = v;
        rec.colors[i] = v === null ? null : hex(v > 0 ? a[2] : a[3]);
      } else {
        const v = rec.location === 'absolute' ? toNum(a[0]) : truthy(a[0]) ? 1 : null;
        rec.values[i] = v;
        rec.colors[i] = v === null ? null : hex(a[4]);
        rec.textColors[i] = v === null ? null : hex(a[7]);
      }
      return null;
    });
}
shapeFn('plotshape', 'series! title=\'\' style=\'xcross\' location=\'abovebar\' color=#2962FF offset=0 text=\'\' textcolor=#2962FF editable size=\'auto\' show_last display=\'all\' format precision', 'plotshape');
shapeFn('plotchar', 'series! title=\'\' char=\'\u2605\' location=\'abovebar\' color=#2962FF offset=0 text=\'\' textcolor=#2962FF editable size=\'auto\' show_last display=\'all\' format precision', 'plotchar');
shapeFn('plotarrow', 'series! title=\'\' colorup=#4CAF50 colordown=#F23645 offset=0 minheight maxheight editable show_last display=\'all\' format precision', 'plotarrow');

function makeHline(a) {
  return {
    kind: 'hline', title: text(a[1], ''), display: text(a[6], 'all'), linewidth: intOr(a[4], 1),
    price: toNum(a[0]), color: hex(a[2]), linestyle: text(a[3], 'solid'),
  };
}
define('hline', 'price! title$=\'\' color=#787B86 linestyle$=\'solid\' linewidth$=1 editable$ display$=\'all\'', { output: true, returns: 'handle' },
  function (ev, a) {
    const rec = record(ev, makeHline, a, 0);
    return { h: 'hline', id: rec.id };
  });

function makeFill(a, n) {
  return {
    kind: 'fill', title: text(a[3], ''), display: text(a[6], 'all'), between: a[0].h === 'plot' ? 'plots' : 'hlines',
    a: a[0].id, b: a[1].id, colors: naList(n),
  };
}
define('fill', 'hline1! hline2! color=#2962FF33 title$=\'\' editable$ fillgaps$ display$=\'all\'',
  { output: true, returns: 'void', unsupportedArgs: ['top_value', 'bottom_value', 'top_color', 'bottom_color'] }, function (ev, a) {
    if (!isHandle(a[0]) || !isHandle(a[1])) ev.fail('fill: both arguments must be plot() or hline() results');
    if (a[0].h !== a[1].h) ev.fail('fill: a plot and an hline cannot be filled together; use two plots or two hlines');
    const rec = record(ev, makeFill, a, ev.bars.length);
    rec.colors[ev.bar] = hex(a[2]);
    return null;
  });

function colourFn(kind) {
  const make = function (a, n) {
    return {
      kind: kind, title: text(a[4], ''), display: text(a[5], 'all'), offset: intOr(a[1], 0),
      showLast: intOr(a[3], null), colors: naList(n),
    };
  };
  define(kind, 'color! offset=0 editable show_last title=\'\' display=\'all\'', o({ constExcept: ['color'] }), function (ev, a) {
    const rec = record(ev, make, a, ev.bars.length);
    rec.colors[ev.bar] = hex(a[0]);
    return null;
  });
}
colourFn('bgcolor');
colourFn('barcolor');

function makeAlert(a) {
  return { kind: 'alertcondition', title: text(a[1], ''), display: 'all', message: text(a[2], ''), fired: [] };
}
define('alertcondition', 'condition! title$=\'\' message$=\'\'', OUT, function (ev, a) {
  let idx = ev.frame.sites[ev.curSite];
  if (idx === undefined) idx = ev.remember(ev.addOutput(makeAlert(a)));
  const c = a[0];
  if (c === true || (c !== false && truthy(c))) ev.outputs[idx].fired.push(ev.bar);
  return null;
});

export function triggerIds(records) {
  let na = 0;
  let ns = 0;
  return records.map(function (r) {
    if (r.kind === 'alertcondition') return 'alert#' + na++;
    if (r.kind === 'plotshape' || r.kind === 'plotchar' || r.kind === 'plotarrow') return 'shape#' + ns++;
    return null;
  });
}

export function firedOn(r, i) {
  if (r.kind === 'alertcondition') return r.fired.indexOf(i) >= 0;
  if (r.kind === 'plotshape' || r.kind === 'plotchar' || r.kind === 'plotarrow') {
    const v = r.values[i];
    return typeof v === 'number' && v !== 0 && !Number.isNaN(v);
  }
  return false;
}
