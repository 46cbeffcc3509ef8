// Compile: version handling, refusals, scopes, qualifiers, inputs and outputs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compileScript } from '../checker.mjs';
import { compile, compileError } from './helpers.mjs';

const P = ' is not supported in Zaru-daza v1';

test('version annotation and indicator declaration', () => {
  const none = compileScript('indicator("x")\nplot(close)');
  assert.equal(none.ok, true);
  assert.equal(none.script.meta.version, 6);
  assert.deepEqual(none.warnings, [{ kind: 'warning', message: 'No //@version annotation; assuming //@version=6', line: 1, col: 1 }]);
  const v4 = compileScript('//@version=4\nstudy("x")').errors[0];
  assert.deepEqual(v4, { kind: 'unsupported', message: 'Pine v4 is not supported; Zaru-daza runs v5 and v6 scripts', line: 1, col: 1, hint: 'Convert the script to //@version=5 or 6' });
  const v7 = compileScript('\n//@version=7\nindicator("x")').errors[0];
  assert.equal(v7.line, 2);
  assert.equal(v7.hint, undefined);
  const noDecl = compileScript('//@version=5\n').errors[0];
  assert.deepEqual(noDecl, { kind: 'type', message: 'The script must declare indicator(...)', line: 1, col: 1, hint: 'Add indicator("My script") after //@version=6' });
  const meta = compileScript('//@version=5\nindicator("Full", "F", true, format.price, 2, max_bars_back=500)').meta;
  assert.deepEqual(meta, { title: 'Full', shorttitle: 'F', overlay: true, format: 'price', precision: 2, version: 5 });
});

test('script size limit is checked before parsing', () => {
  const big = 'x'.repeat(500001);
  assert.deepEqual(compileScript(big).errors[0], { kind: 'limit', message: 'Script is too large: 500,001 characters (limit 500,000)', line: 1, col: 1 });
});

test('refusal table: messages, kinds and hints', () => {
  const cases = [
    ['strategy("s")', 'unsupported', 'strategy' + P, 'strategy() scripts and order simulation are not in v1; use indicator() and plotshape() for signals'],
    ['x = request.security("A", "D", close)', 'unsupported', 'request.security' + P, 'Other symbols and timeframes are not available; Zaru-daza runs on the chart\'s own candles'],
    ['x = array.size(a)', 'unsupported', 'array.size' + P, 'Collections are not in v1'],
    ['label.new(bar_index, high)', 'unsupported', 'label.new' + P, 'Drawing objects are not in v1; use plot, plotshape, hline, fill or bgcolor'],
    ['x = timeframe.multiplier', 'unsupported', 'timeframe.multiplier' + P, 'Only timeframe.period is available'],
    ['x = syminfo.currency', 'unsupported', 'syminfo.currency' + P, 'Only syminfo.ticker and syminfo.mintick are available'],
    ['x = barstate.isrealtime', 'unsupported', 'barstate.isrealtime' + P, 'All bars are historical in v1; barstate.isfirst, islast and isconfirmed are available'],
    ['plot(close, style=plot.style_area2)', 'unsupported', 'plot.style_area2' + P, 'Supported styles: line, linebr, stepline, histogram, columns, circles, cross, area'],
    ['x = hour', 'unsupported', 'hour' + P, undefined],
    ['x = time(1)', 'unsupported', 'time() with arguments' + P, undefined],
    ['x = frobnicate(1)', 'name', "Could not find function or function reference 'frobnicate'", undefined],
    ['x = y + 1', 'name', "Undeclared identifier 'y'", undefined],
    ['x := 1', 'name', "Undeclared identifier 'x'", 'Declare it first with x = ...'],
    ['close := 1', 'type', "Cannot modify the built-in 'close'", undefined],
    ['x = 1\nx = 2', 'name', "'x' is already declared in this scope; use := to reassign it", undefined],
    ['x = ta.sma', 'type', "'ta.sma' is a function; call it with ( )", undefined],
    ['x = close[-1]', 'type', 'History offsets must not be negative', undefined],
    ['x = close[1.5]', 'type', 'History offsets must be integers', undefined],
    ['x = "a" + 1', 'type', "Cannot apply '+' to a string and a number; use str.tostring()", undefined],
    ['f() => f()', 'type', "Recursive call to 'f': recursion is not supported (Pine rejects it too)", undefined],
    ['f(x = f(1)) => x', 'name', "Could not find function or function reference 'f'", undefined],
    ['f() => 1\nf() => 2', 'name', "Function 'f' is already declared", undefined],
    ['nz(x) => x', 'name', "'nz' is a built-in and cannot be redefined", undefined],
    ['if close > 1\n    f() => 1', 'type', 'Functions can only be declared in the global scope', undefined],
    ['break', 'syntax', "'break' outside of a loop", undefined],
    ['x = [1, 2]', 'type', 'Tuples like [a, b] can only be returned from functions', undefined],
    ['[a, b] = ta.sma(close, 2)', 'type', 'ta.sma does not return a tuple', undefined],
    ['[a, b] = ta.bb(close, 20, 2)', 'type', 'ta.bb returns 3 values, but 2 names are declared', undefined],
    ['g = 1\nf() =>\n    g := 2\n    g', 'type', "Cannot modify global variable 'g' in a function", undefined],
    ['if close > 1\n    plot(close)', 'type', "Cannot use 'plot' in local scope; output calls must be global statements", undefined],
    ['x = math.max(a=1)', 'type', 'math.max: named arguments are not supported here', undefined],
    ['x = math.max()', 'type', "math.max: missing argument 'number0'", undefined],
    ['x = ta.ema(close, bar_index)', 'type', "ta.ema: argument 'length' must be a simple value, but a series was given", 'Use a constant or an input for this argument'],
    ['plot(close, linewidth=bar_index)', 'type', "plot: argument 'linewidth' must be a constant", undefined],
    ['x = ta.sma(close, 2, foo=1)', 'type', "ta.sma: unknown argument 'foo'", undefined],
    ['x = ta.sma(close, 2, 3)', 'type', 'ta.sma: too many arguments (expected at most 2)', undefined],
    ['x = ta.sma(close, source=open)', 'type', "ta.sma: argument 'source' is given twice", undefined],
    ['x = ta.sma(close)', 'type', "ta.sma: missing argument 'length'", undefined],
    ['plot(close, force_overlay=true)', 'unsupported', 'plot(force_overlay=...)' + P, undefined],
    ['fill(a, b, top_value=1)', 'unsupported', 'fill(top_value=...)' + P, undefined],
    ['if close > 1\n    x = input(1)', 'type', "Cannot use 'input' in local scope; inputs must be declared globally", undefined],
    ['x = input.int(bar_index)', 'type', "input.int: argument 'defval' must be a constant", undefined],
    ['x = input.int(2.5)', 'type', 'input.int: default value must be an integer', undefined],
    ['x = input.bool(1)', 'type', 'input.bool: default value must be a bool', undefined],
    ['x = input.source("close")', 'type', 'input.source: default must be one of open, high, low, close, volume, hl2, hlc3, ohlc4, hlcc4', undefined],
    ['x = input.string("c", options=["a", "b"])', 'type', 'input.string: default value must be one of the options', undefined],
  ];
  for (const [body, kind, msg, hint] of cases) {
    const e = compileError(body);
    assert.deepEqual([e.kind, e.message, e.hint], [kind, msg, hint], body);
  }
});

test('indicator() arguments', () => {
  const cases = [
    ['//@version=6\nindicator("a", timeframe="60")', 'unsupported', 'indicator(timeframe=...)' + P],
    ['//@version=6\nindicator("a", calc_bars_count=100)', 'unsupported', 'indicator(calc_bars_count=...)' + P],
    ['//@version=6\nindicator(title=1)', 'type', 'indicator: title must be a string'],
    ['//@version=6\nindicator("a", overlay=close > 1)', 'type', "indicator: argument 'overlay' must be a constant"],
    ['//@version=6\nindicator("a")\nindicator("b")', 'type', 'indicator() can only be declared once'],
    ['//@version=6\nif true\n    indicator("a")', 'type', 'indicator() must be a global statement'],
    ['//@version=6\nindicator()', 'type', "indicator: missing argument 'title'"],
  ];
  for (const [src, kind, msg] of cases) {
    const e = compileScript(src).errors[0];
    assert.deepEqual([e.kind, e.message], [kind, msg], src);
  }
  const tf = compileScript('//@version=6\nindicator("a", timeframe="")');
  assert.equal(tf.ok, true);
  assert.match(compileScript('//@version=6\nindicator("a", timeframe="60")').errors[0].hint, /request.security/);
});

test('qualifiers: reassigned, loop and parameter values', () => {
  // reassigned inside an if: series from then on, so a simple-only parameter refuses it
  const e = compileError('len = 5\nif close > 1\n    len := 6\nx = ta.ema(close, len)');
  assert.match(e.message, /must be a simple value/);
  assert.match(compileError('for i = 1 to 3\n    x = ta.ema(close, i)').message, /must be a simple value/);
  // a function parameter is unknown and passes
  assert.equal(compile('f(n) => ta.ema(close, n)\nplot(f(3))').ok, true);
  // an input is fine for a simple parameter
  assert.equal(compile('n = input.int(3)\nplot(ta.ema(close, n))').ok, true);
});

test('history depths: literal offsets and computed offsets', () => {
  const c = compile('a = close\nb = a[3]\nc = a[bar_index % 2]\nd = (close + 1)[2]');
  assert.equal(c.ok, true);
  const g = c.script.globalDepths;
  assert.equal(g[0], 5000);
  assert.equal(g[g.length - 2], 2); // the hidden slot of (close + 1)[2], just before d's own slot
});

test('warnings: stateful calls in conditional contexts, once per position', () => {
  const c = compile('x = close > 1 ? ta.sma(close, 2) : 0\nif close > 2\n    y = ta.ema(close, 3)\n    z = ta.ema(close, 3)');
  const msgs = c.warnings.map((w) => [w.line, w.message]);
  assert.equal(msgs.length, 3);
  assert.equal(msgs[0][0], 3);
  assert.match(msgs[0][1], /^The function 'ta.sma' should be called on each calculation/);
  // v6: the right side of `and` is conditional; v5: it is not
  assert.equal(compile('x = close > 1 and ta.rising(close, 2)').warnings.length, 1);
  assert.equal(compile('x = close > 1 and ta.rising(close, 2)', 5).warnings.length, 0);
});

test('outputs: global only, at most 64, var initialiser allowed', () => {
  assert.equal(compile('var p = plot(close)').ok, true);
  const many = Array.from({ length: 64 }, () => 'plot(close)').join('\n');
  assert.equal(compile(many).ok, true);
  const e = compileError(many + '\nplotshape(true)');
  assert.deepEqual([e.kind, e.message, e.line], ['limit', 'Too many outputs: Zaru-daza allows at most 64 plot calls per script', 67]);
});

test('input records: kinds, defaults, titles and options', () => {
  const c = compile([
    'a = input(5)', 'b = input(5.0)', 'c = input(-5)', 'd = input(close)', 'e = input.color(color.red, "Col")',
    'f = input.string("x", options=["x", "y"], tooltip="tip", group="g")', 'plot(ta.sma(close, input.int(3)))',
    'g = input.float(1.5, "G", minval=0, maxval=10, step=0.5, inline="i")',
  ].join('\n'));
  assert.equal(c.ok, true);
  const ins = c.inputs;
  assert.deepEqual(ins.map((i) => [i.kind, i.defval, i.title]), [
    ['int', 5, 'a'], ['float', 5, 'b'], ['float', -5, 'c'], ['source', 'close', 'd'], ['color', '#F23645FF', 'Col'],
    ['string', 'x', 'f'], ['int', 3, 'Input 7'], ['float', 1.5, 'G'],
  ]);
  assert.deepEqual(Object.keys(ins[5]), ['id', 'kind', 'defval', 'options', 'tooltip', 'group', 'title', 'line', 'col']);
  assert.deepEqual(ins[7], { id: 7, kind: 'float', defval: 1.5, minval: 0, maxval: 10, step: 0.5, inline: 'i', title: 'G', line: 10, col: 5 });
});

test('version 5 integer division of constant integers', () => {
  const v5 = compile('x = 7 / 2', 5);
  assert.equal(v5.script.program.body[1].init.intDiv, true);
  assert.equal(compile('x = 7 / 2', 6).script.program.body[1].init.intDiv, undefined);
});
