// Parser: statements with indented blocks and Pine's operator precedence.
import { raise, REFUSAL } from './errors.mjs';
import { Lexer } from './lexer.mjs';

const MAX_NESTING = 120;
// Operator chains (a + b + c ...) grow the tree without nesting; the checker and
// evaluator recurse over the tree, so its depth is capped well inside what the
// engine's stack allows, the same in every engine.
const MAX_TREE_DEPTH = 2000;
const PREC = { or: 2, and: 3, '==': 4, '!=': 4, '<': 5, '>': 5, '<=': 5, '>=': 5, '+': 6, '-': 6, '*': 7, '/': 7, '%': 7 };
const KEYWORDS = {
  if: 1, else: 1, for: 1, while: 1, switch: 1, var: 1, varip: 1, and: 1, or: 1, not: 1,
  true: 1, false: 1, na: 1, break: 1, continue: 1, import: 1, export: 1,
};
const TYPE_WORDS = { int: 1, float: 1, bool: 1, string: 1, color: 1 };
const QUALIFIER_WORDS = { const: 1, simple: 1, series: 1, input: 1 };
const REFUSED_TYPES = {
  array: 'arrays', matrix: 'matrices', map: 'maps', line: 'drawing objects (line)',
  label: 'drawing objects (label)', box: 'drawing objects (box)', table: 'tables',
  linefill: 'drawing objects (linefill)', polyline: 'drawing objects (polyline)',
  chart: 'drawing objects (chart.point)',
};
const ASSIGN_OPS = { ':=': 1, '+=': 1, '-=': 1, '*=': 1, '/=': 1, '%=': 1 };

function has(map, key) { return Object.prototype.hasOwnProperty.call(map, key); }
export function isKeyword(w) { return has(KEYWORDS, w); }
export function isTypeWord(w) { return has(TYPE_WORDS, w); }

function describe(tok) {
  switch (tok.t) {
    case 'nl': return 'end of line';
    case 'eof': return 'end of script';
    case 'indent': return 'an indented block';
    case 'dedent': return 'end of block';
    default: return "'" + tok.v + "'";
  }
}

function unsupported(what, tok, hint) { raise('unsupported', what + ' ' + REFUSAL, tok, hint); }

// `source` is a token list or a Lexer that makes tokens on demand.
export function Parser(source) {
  if (Array.isArray(source)) {
    this.toks = source;
    this.lexer = null;
  } else {
    this.toks = source.tokens;
    this.lexer = source;
  }
  this.i = 0;
  this.nest = 0;
  this.chain = 0;
  this.sites = 0;
}

const P = Parser.prototype;

P.peek = function (k) {
  const j = this.i + (k || 0);
  if (j >= this.toks.length && this.lexer) this.lexer.fill(j + 1);
  return j < this.toks.length ? this.toks[j] : this.toks[this.toks.length - 1];
};
P.next = function () {
  const t = this.peek(0);
  if (this.i < this.toks.length) this.i++;
  return t;
};
P.prev = function () { return this.i > 0 ? this.toks[this.i - 1] : null; };
P.isOp = function (v, k) { const t = this.peek(k); return t.t === 'op' && t.v === v; };
P.isWord = function (k, v) {
  const t = this.peek(k);
  return t.t === 'ident' && (v === undefined || t.v === v);
};
P.fail = function (expected) {
  const t = this.peek(0);
  raise('syntax', 'Expected ' + expected + ' but found ' + describe(t), t);
};
P.expectOp = function (v) {
  if (!this.isOp(v)) this.fail("'" + v + "'");
  return this.next();
};
P.expectWord = function (expected) {
  if (!this.isWord(0)) this.fail(expected || 'a name');
  return this.next();
};
P.skipNl = function () { while (this.peek(0).t === 'nl') this.next(); };
P.enter = function (tok) {
  this.nest++;
  if (this.nest > MAX_NESTING) {
    raise('limit', 'Script is nested more than ' + MAX_NESTING + ' levels deep', tok);
  }
};
P.leave = function () { this.nest--; };

P.program = function () {
  const body = [];
  for (;;) {
    this.skipNl();
    const t = this.peek(0);
    if (t.t === 'eof') break;
    if (t.t === 'indent' || t.t === 'dedent') raise('syntax', 'Unexpected indentation', t);
    body.push(this.statement());
    this.terminator();
  }
  return body;
};

P.terminator = function () {
  const t = this.peek(0);
  if (t.t === 'nl') { this.skipNl(); return; }
  if (t.t === 'dedent' || t.t === 'eof') return;
  const p = this.prev();
  if (p && p.t === 'dedent') return;
  this.fail('end of line');
};

P.block = function () {
  if (this.peek(0).t !== 'nl') this.fail('an indented block');
  this.skipNl();
  const t = this.peek(0);
  if (t.t !== 'indent') this.fail('an indented block');
  this.next();
  this.enter(t);
  const body = [];
  for (;;) {
    const s = this.peek(0);
    if (s.t === 'dedent') { this.next(); break; }
    if (s.t === 'eof') break;
    body.push(this.statement());
    this.terminator();
    this.skipNl();
  }
  this.leave();
  return body;
};

P.tupleDeclAhead = function () {
  if (!this.isOp('[')) return false;
  let k = 1;
  for (;;) {
    if (!this.isWord(k)) return false;
    k++;
    if (this.isOp(',', k)) { k++; continue; }
    break;
  }
  return this.isOp(']', k) && this.isOp('=', k + 1);
};

P.declStart = function () {
  const t0 = this.peek(0);
  if (t0.t !== 'ident' || isKeyword(t0.v)) return false;
  if (has(QUALIFIER_WORDS, t0.v) && this.isWord(1)) return true;
  if (this.isWord(1) && this.isOp('=', 2)) return true;
  if (has(REFUSED_TYPES, t0.v) && this.isOp('<', 1)) return true;
  if (isTypeWord(t0.v) && this.isOp('[', 1) && this.isOp(']', 2)) return true;
  return false;
};

P.funcDefAhead = function () {
  if (!this.isWord(0) || !this.isOp('(', 1)) return false;
  let k = 1;
  let d = 0;
  for (;;) {
    const t = this.peek(k);
    if (t.t === 'nl' || t.t === 'eof') return false;
    if (t.t === 'op') {
      if (t.v === '(' || t.v === '[') d++;
      else if (t.v === ')' || t.v === ']') {
        d--;
        if (d === 0) break;
      }
    }
    k++;
  }
  return this.isOp('=>', k + 1);
};

P.statement = function () {
  const t = this.peek(0);
  if (this.tupleDeclAhead()) return this.tupleDecl();
  if (t.t !== 'ident') return this.exprStmt();
  const w = t.v;
  if (w === 'varip') unsupported('varip', t);
  if (w === 'import' || w === 'export') unsupported(w, t);
  if (w === 'method' && this.isWord(1)) unsupported('Methods (method)', t);
  if (w === 'type' && this.isWord(1)) unsupported('User-defined types (type)', t);
  if (w === 'var') {
    this.next();
    return this.declaration('var', t);
  }
  if (w === 'break' || w === 'continue') {
    this.next();
    return { kind: w === 'break' ? 'Break' : 'Continue', line: t.line, col: t.col };
  }
  if (this.declStart()) return this.declaration(null, t);
  if (this.funcDefAhead()) return this.funcDef();
  if (this.isOp('=', 1) && !isKeyword(w)) {
    this.next();
    this.next();
    const init = this.expr(0);
    return { kind: 'VarDecl', name: w, mode: null, type: null, init: init, line: t.line, col: t.col };
  }
  const op = this.peek(1);
  if (op.t === 'op' && has(ASSIGN_OPS, op.v) && !isKeyword(w)) {
    this.next();
    this.next();
    const value = this.expr(0);
    return { kind: 'Assign', name: w, op: op.v, value: value, line: t.line, col: t.col };
  }
  return this.exprStmt();
};

P.exprStmt = function () {
  const t = this.peek(0);
  const e = this.expr(0);
  return { kind: 'ExprStmt', expr: e, line: t.line, col: t.col };
};

P.typeSpec = function () {
  while (this.isWord(0) && has(QUALIFIER_WORDS, this.peek(0).v) && this.isWord(1)) this.next();
  const t = this.peek(0);
  if (t.t === 'ident' && (this.isWord(1) || this.isOp('<', 1) || (this.isOp('[', 1) && this.isOp(']', 2)))) {
    if (has(REFUSED_TYPES, t.v)) unsupported(t.v + ': ' + REFUSED_TYPES[t.v], t);
    if (!isTypeWord(t.v)) unsupported('User-defined types (' + t.v + ')', t);
    this.next();
    if (this.isOp('[')) unsupported(t.v + '[]: arrays', t);
    return t.v;
  }
  return null;
};

P.declaration = function (mode, first) {
  const type = this.typeSpec();
  if (type === null && this.isOp('[')) {
    if (mode === 'var') raise('syntax', "Tuple declarations cannot use 'var'", first);
    return this.tupleDecl();
  }
  const name = this.expectWord('a variable name');
  this.expectOp('=');
  const init = this.expr(0);
  return { kind: 'VarDecl', name: name.v, mode: mode, type: type, init: init, line: first.line, col: first.col };
};

P.tupleDecl = function () {
  const open = this.expectOp('[');
  const names = [];
  for (;;) {
    names.push(this.expectWord().v);
    if (this.isOp(',')) { this.next(); continue; }
    break;
  }
  this.expectOp(']');
  this.expectOp('=');
  const init = this.expr(0);
  return { kind: 'TupleDecl', names: names, init: init, line: open.line, col: open.col };
};

P.funcDef = function () {
  const name = this.next();
  this.expectOp('(');
  const params = [];
  while (!this.isOp(')')) {
    const first = this.peek(0);
    const type = this.typeSpec();
    const pn = this.expectWord('a parameter name');
    let def = null;
    if (this.isOp('=')) {
      this.next();
      def = this.expr(0);
    }
    params.push({ name: pn.v, def: def, type: type, line: first.line, col: first.col });
    if (this.isOp(',')) { this.next(); continue; }
    if (!this.isOp(')')) this.fail("')'");
  }
  this.expectOp(')');
  this.expectOp('=>');
  let body;
  if (this.peek(0).t === 'nl') body = this.block();
  else {
    const t = this.peek(0);
    body = [{ kind: 'ExprStmt', expr: this.expr(0), line: t.line, col: t.col }];
  }
  return { kind: 'FuncDef', name: name.v, params: params, body: body, line: name.line, col: name.col };
};

P.grow = function () {
  this.chain++;
  if (this.nest + this.chain > MAX_TREE_DEPTH) {
    raise('limit', 'Script is nested too deeply to evaluate', { line: 1, col: 1 });
  }
};

P.expr = function (min) {
  const first = this.peek(0);
  this.enter(first);
  const chainAtStart = this.chain;
  let left = this.prefix();
  for (;;) {
    const t = this.peek(0);
    if (t.t === 'op' && t.v === '[') {
      this.next();
      const offset = this.expr(0);
      this.expectOp(']');
      this.grow();
      left = { kind: 'Index', target: left, offset: offset, line: left.line, col: left.col };
      continue;
    }
    if (t.t === 'op' && t.v === '?' && min <= 1) {
      this.next();
      const a = this.expr(1);
      this.expectOp(':');
      const b = this.expr(1);
      this.grow();
      left = { kind: 'Ternary', cond: left, a: a, b: b, line: left.line, col: left.col };
      continue;
    }
    const isBin = (t.t === 'op' && has(PREC, t.v)) || (t.t === 'ident' && (t.v === 'and' || t.v === 'or'));
    if (isBin && PREC[t.v] > min) {
      this.next();
      const right = this.expr(PREC[t.v]);
      this.grow();
      left = { kind: 'Binary', op: t.v, left: left, right: right, line: t.line, col: t.col };
      continue;
    }
    break;
  }
  this.chain = chainAtStart;
  this.leave();
  return left;
};

P.prefix = function () {
  const t = this.peek(0);
  if (t.t === 'num') {
    this.next();
    return { kind: 'Num', value: t.n, isInt: t.int, line: t.line, col: t.col };
  }
  if (t.t === 'str') { this.next(); return { kind: 'Str', value: t.v, line: t.line, col: t.col }; }
  if (t.t === 'color') { this.next(); return { kind: 'Color', hex: t.v, line: t.line, col: t.col }; }
  if (t.t === 'op') {
    if (t.v === '(') {
      this.next();
      const e = this.expr(0);
      this.expectOp(')');
      return e;
    }
    if (t.v === '-' || t.v === '+') {
      this.next();
      return { kind: 'Unary', op: t.v, operand: this.expr(8), line: t.line, col: t.col };
    }
    if (t.v === '[') {
      this.next();
      const items = [];
      while (!this.isOp(']')) {
        items.push(this.expr(0));
        if (this.isOp(',')) { this.next(); continue; }
        if (!this.isOp(']')) this.fail("']'");
      }
      this.next();
      return { kind: 'Tuple', items: items, line: t.line, col: t.col };
    }
  }
  if (t.t === 'ident') {
    const w = t.v;
    if (w === 'true' || w === 'false') {
      this.next();
      return { kind: 'Bool', value: w === 'true', line: t.line, col: t.col };
    }
    if (w === 'not') {
      this.next();
      return { kind: 'Unary', op: 'not', operand: this.expr(8), line: t.line, col: t.col };
    }
    if (w === 'if') return this.ifExpr();
    if (w === 'switch') return this.switchExpr();
    if (w === 'for') return this.forExpr();
    if (w === 'while') return this.whileExpr();
    if (w === 'na' && !this.isOp('(', 1)) {
      this.next();
      return { kind: 'Na', line: t.line, col: t.col };
    }
    this.next();
    let name = w;
    while (this.isOp('.') && this.isWord(1)) {
      this.next();
      name += '.' + this.next().v;
    }
    if (this.isOp('<') && /^(array|matrix|map)(\.|$)/.test(name)) {
      unsupported(name + '<...> (collections)', t);
    }
    if (this.isOp('(')) return this.call(name, t);
    return { kind: 'Ident', name: name, line: t.line, col: t.col };
  }
  this.fail('an expression');
};

P.call = function (name, t) {
  this.expectOp('(');
  const args = [];
  const named = [];
  while (!this.isOp(')')) {
    if (this.isWord(0) && this.isOp('=', 1)) {
      const nt = this.next();
      this.next();
      named.push({ name: nt.v, value: this.expr(0), line: nt.line, col: nt.col });
    } else {
      const at = this.peek(0);
      if (named.length > 0) raise('syntax', 'Positional arguments cannot follow named arguments', at);
      args.push(this.expr(0));
    }
    if (this.isOp(',')) { this.next(); continue; }
    if (!this.isOp(')')) this.fail("')'");
  }
  this.next();
  return { kind: 'Call', callee: name, args: args, named: named, site: this.sites++, line: t.line, col: t.col };
};

P.ifExpr = function () {
  const t = this.next();
  const cond = this.expr(0);
  const then = this.block();
  let els = null;
  if (this.isWord(0, 'else')) {
    this.next();
    if (this.isWord(0, 'if')) {
      const it = this.peek(0);
      const inner = this.ifExpr();
      els = [{ kind: 'ExprStmt', expr: inner, line: it.line, col: it.col }];
    } else {
      els = this.block();
    }
  }
  return { kind: 'If', cond: cond, then: then, else: els, line: t.line, col: t.col };
};

P.switchExpr = function () {
  const t = this.next();
  let subject = null;
  if (this.peek(0).t !== 'nl') subject = this.expr(0);
  if (this.peek(0).t !== 'nl') this.fail('end of line');
  this.skipNl();
  const ind = this.peek(0);
  if (ind.t !== 'indent') this.fail('an indented list of cases');
  this.next();
  this.enter(ind);
  const cases = [];
  for (;;) {
    const c = this.peek(0);
    if (c.t === 'dedent') { this.next(); break; }
    if (c.t === 'eof') break;
    let match = null;
    if (!this.isOp('=>')) match = this.expr(0);
    this.expectOp('=>');
    let body;
    if (this.peek(0).t === 'nl') body = this.block();
    else {
      const bt = this.peek(0);
      body = [{ kind: 'ExprStmt', expr: this.expr(0), line: bt.line, col: bt.col }];
    }
    cases.push({ match: match, body: body, line: c.line, col: c.col });
    this.skipNl();
  }
  this.leave();
  return { kind: 'Switch', subject: subject, cases: cases, line: t.line, col: t.col };
};

P.forExpr = function () {
  const t = this.next();
  if (this.isOp('[') || this.isWord(1, 'in')) unsupported('for...in loops (arrays)', t);
  const v = this.expectWord('a loop variable');
  this.expectOp('=');
  const from = this.expr(0);
  if (!this.isWord(0, 'to')) this.fail("'to'");
  this.next();
  const to = this.expr(0);
  let step = null;
  if (this.isWord(0, 'by')) {
    this.next();
    step = this.expr(0);
  }
  const body = this.block();
  return { kind: 'For', varName: v.v, from: from, to: to, step: step, body: body, line: t.line, col: t.col };
};

P.whileExpr = function () {
  const t = this.next();
  const cond = this.expr(0);
  const body = this.block();
  return { kind: 'While', cond: cond, body: body, line: t.line, col: t.col };
};

export function parseProgram(text) {
  // Lexer errors come first wherever they are, so the text is checked whole
  // before the parser starts pulling tokens.
  const check = new Lexer(text, false).run();
  const p = new Parser(new Lexer(text, true));
  const body = p.program();
  return { body: body, version: check.version, versionPos: check.versionPos, siteCount: p.sites };
}
