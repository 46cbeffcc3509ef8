// Lexer, parser and error-core behaviour.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tokenize } from '../lexer.mjs';
import { parseProgram } from '../parser.mjs';
import { toErrorRecord, joinQualifiers, ZaruError } from '../errors.mjs';

function kinds(text) { return tokenize(text).tokens.map((t) => t.t); }
function lexError(text) {
  try {
    tokenize(text);
  } catch (e) {
    return toErrorRecord(e);
  }
  throw new Error('no error');
}
function parseError(text) {
  try {
    parseProgram(text);
  } catch (e) {
    return toErrorRecord(e);
  }
  throw new Error('no error for ' + text);
}

test('indentation: first line, continuation lines and blocks', () => {
  assert.deepEqual(kinds('    x = 1'), ['ident', 'op', 'num', 'nl', 'eof']);
  // two-space lines continue the statement, whether the break is before or after the operator
  assert.equal(parseProgram('a = 1 +\n  b').body.length, 1);
  assert.equal(parseProgram('a = 1\n  + b').body.length, 1);
  // four spaces after a continuation token still continue; after an if header they open a block
  assert.equal(parseProgram('a = 1 +\n    b').body.length, 1);
  assert.deepEqual(kinds('if c\n    x = 1'), ['ident', 'ident', 'nl', 'indent', 'ident', 'op', 'num', 'nl', 'dedent', 'eof']);
  // tabs count 4; comment and blank lines never change indentation
  assert.deepEqual(kinds('if c\n\tx = 1\n  // note\n\n\ty = 2'),
    ['ident', 'ident', 'nl', 'indent', 'ident', 'op', 'num', 'nl', 'ident', 'op', 'num', 'nl', 'dedent', 'eof']);
  // brackets span lines freely
  assert.deepEqual(kinds('f(1,\n2)'), ['ident', 'op', 'num', 'op', 'num', 'op', 'nl', 'eof']);
});

test('lexer errors and literals', () => {
  const cases = [
    ['if a\n    if b\n        x = 1\n      y = 2', 'Indentation does not match any enclosing block', 4, 7],
    ['c = #abc', 'Colour literals must be #RRGGBB or #RRGGBBAA', 1, 5],
    ['s = "abc\nx', 'Unterminated string literal', 1, 5],
    ['x = 1 @ 2', "Unexpected character '@'", 1, 7],
  ];
  for (const [src, msg, line, col] of cases) {
    const e = lexError(src);
    assert.deepEqual([e.kind, e.message, e.line, e.col], ['syntax', msg, line, col], src);
  }
  const toks = tokenize("c = #ff00aa\ns = 'it\\'s\\n'\nn = 2.\nm = 1.e5").tokens;
  assert.equal(toks[2].v, '#FF00AA');
  assert.equal(toks.find((t) => t.t === 'str').v, "it's\n");
  const nums = toks.filter((t) => t.t === 'num');
  assert.deepEqual(nums.map((t) => [t.n, t.int]), [[2, false], [1, true]]);
  assert.ok(toks.some((t) => t.t === 'ident' && t.v === 'e5'));
});

test('version annotation: first one wins, position kept', () => {
  const r = tokenize('// hello\n\n//@version=5\n//@version=6\nx = 1');
  assert.equal(r.version, 5);
  assert.deepEqual(r.versionPos, { line: 3, col: 1 });
  assert.equal(tokenize('x = 1').version, null);
});

test('operator precedence and grouping', () => {
  const e = (src) => parseProgram('x = ' + src).body[0].init;
  const t = e('a ? 1 : b ? 2 : 3');
  assert.equal(t.kind, 'Ternary');
  assert.equal(t.b.kind, 'Ternary');
  const s = e('1 - 2 - 3');
  assert.equal(s.left.kind, 'Binary');
  assert.equal(s.left.op, '-');
  const o = e('a or b and c');
  assert.equal(o.op, 'or');
  assert.equal(o.right.op, 'and');
  const n = e('not a and b');
  assert.equal(n.op, 'and');
  assert.equal(n.left.kind, 'Unary');
  const u = e('-close[1]');
  assert.equal(u.kind, 'Unary');
  assert.equal(u.operand.kind, 'Index');
  const c = e('f(1, 2,)');
  assert.equal(c.args.length, 2);
});

test('statements: functions, switch, blocks and call sites', () => {
  const p = parseProgram('f(a,\n   b) =>\n    a + b\nswitch\n    close > 1 => 1\n    => 2\nplot(f(1, g(2)))');
  assert.equal(p.body[0].kind, 'FuncDef');
  assert.equal(p.body[0].params.length, 2);
  const sw = p.body[1].expr;
  assert.equal(sw.subject, null);
  assert.equal(sw.cases[1].match, null);
  const plot = p.body[2].expr;
  assert.equal(plot.site, 2);
  assert.equal(plot.args[0].site, 1);
  assert.equal(plot.args[0].args[1].site, 0);
  assert.equal(p.siteCount, 3);
  // a statement directly after a block needs no line end of its own
  assert.equal(parseProgram('if a\n    x = 1\ny = 2').body.length, 2);
});

test('parser refusals and errors', () => {
  const phrase = ' is not supported in Zaru-daza v1';
  const cases = [
    ['float[] a = na', 'unsupported', 'float[]: arrays' + phrase],
    ['array<float> a = na', 'unsupported', 'array: arrays' + phrase],
    ['line l = na', 'unsupported', 'line: drawing objects (line)' + phrase],
    ['Foo f = na', 'unsupported', 'User-defined types (Foo)' + phrase],
    ['var [a, b] = f()', 'syntax', "Tuple declarations cannot use 'var'"],
    ['varip x = 1', 'unsupported', 'varip' + phrase],
    ['import a/b/1', 'unsupported', 'import' + phrase],
    ['method m(x) => x', 'unsupported', 'Methods (method)' + phrase],
    ['type P\n    float x', 'unsupported', 'User-defined types (type)' + phrase],
    ['a = array.new<float>(3)', 'unsupported', 'array.new<...> (collections)' + phrase],
    ['for x in xs\n    y = 1', 'unsupported', 'for...in loops (arrays)' + phrase],
    ['x = 1\n    y = 2', 'syntax', 'Unexpected indentation'],
    ['f(a = 1, 2)', 'syntax', 'Positional arguments cannot follow named arguments'],
    ['x = (1', 'syntax', "Expected ')' but found end of line"],
    ['if a\nx = 1', 'syntax', 'Expected an indented block but found \'x\''],
    ['x = 1 2', 'syntax', "Expected end of line but found '2'"],
    ['for i = 0 10\n    x = 1', 'syntax', "Expected 'to' but found '10'"],
  ];
  for (const [src, kind, msg] of cases) {
    const e = parseError(src);
    assert.deepEqual([e.kind, e.message], [kind, msg], src);
  }
});

test('nesting limit of 120 levels', () => {
  const nest = (n) => 'x = ' + '('.repeat(n) + '1' + ')'.repeat(n);
  assert.equal(parseProgram(nest(119)).body.length, 1);
  const e = parseError(nest(120));
  assert.deepEqual([e.kind, e.message], ['limit', 'Script is nested more than 120 levels deep']);
});

test('error core: records, stack exhaustion and qualifier join', () => {
  const z = new ZaruError('type', 'bad', 3, 4, 'try this');
  assert.equal(z.message, 'line 3:4 \u2014 bad');
  assert.deepEqual(toErrorRecord(z), { kind: 'type', message: 'bad', line: 3, col: 4, hint: 'try this' });
  assert.deepEqual(toErrorRecord(new RangeError('Maximum call stack size exceeded')),
    { kind: 'limit', message: 'Script is nested too deeply to evaluate', line: 1, col: 1 });
  const ie = new Error('stack overflow');
  ie.name = 'InternalError';
  assert.equal(toErrorRecord(ie).kind, 'limit');
  assert.deepEqual(toErrorRecord(new TypeError('x is undefined')),
    { kind: 'runtime', message: 'Internal Zaru-daza error: x is undefined', line: 1, col: 1 });
  assert.equal(toErrorRecord('boom').message, 'Internal Zaru-daza error: boom');
  assert.equal(joinQualifiers('const', 'simple'), 'simple');
  assert.equal(joinQualifiers('unknown', 'input'), 'unknown');
  assert.equal(joinQualifiers('unknown', 'series'), 'series');
});

test('long operator chains: deep trees end in the nesting limit before any recursion', () => {
  assert.equal(parseProgram('x = 1' + '+1'.repeat(1998)).body.length, 1);
  const e = parseError('x = 1' + '+1'.repeat(2000));
  assert.deepEqual(e, { kind: 'limit', message: 'Script is nested too deeply to evaluate', line: 1, col: 1 });
});
