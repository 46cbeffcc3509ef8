// Lexer: tokens, indentation structure and the //@version annotation.
import { raise } from './errors.mjs';

// Operator texts by character code, so the lexer makes no new strings for them.
const ONE_OP = [];
const EQ_OP = [];
'+-*/%<>=?:()[],.'.split('').forEach(function (ch) { ONE_OP[ch.charCodeAt(0)] = ch; });
[':', '+', '-', '*', '/', '%', '=', '!', '<', '>'].forEach(function (ch) { EQ_OP[ch.charCodeAt(0)] = ch + '='; });
const CONTINUATION = {
  '+': 1, '-': 1, '*': 1, '/': 1, '%': 1, '<': 1, '>': 1, '<=': 1, '>=': 1, '==': 1, '!=': 1,
  '=': 1, ':=': 1, '?': 1, ':': 1, ',': 1, and: 1, or: 1, not: 1,
  '+=': 1, '-=': 1, '*=': 1, '/=': 1, '%=': 1,
};

// Character codes: comparing numbers keeps the lexer fast in small engines.
const C_TAB = 9, C_NL = 10, C_CR = 13, C_SP = 32, C_DQ = 34, C_HASH = 35, C_SQ = 39, C_DOT = 46, C_SLASH = 47,
  C_BSL = 92;
function isDigit(c) { return c >= 48 && c <= 57; }
function isLetter(c) { return (c >= 97 && c <= 122) || (c >= 65 && c <= 90) || c === 95; }
function isHex(c) { return isDigit(c) || (c >= 97 && c <= 102) || (c >= 65 && c <= 70); }

// A resumable lexer. With `emit` false it only checks the text (no token
// objects), which is how the whole text is checked before parsing starts;
// with `emit` true the parser pulls tokens from it as it needs them.
export function Lexer(text, emit) {
  this.text = text;
  this.n = text.length;
  this.emit = emit;
  this.tokens = [];
  this.count = 0;
  this.lastT = null;
  this.lastV = null;
  this.pos = 0;
  this.line = 1;
  this.lineStart = 0;
  this.depth = 0;
  this.stack = [0];
  this.atLineStart = true;
  this.done = false;
  this.version = null;
  this.versionPos = null;
}

const L = Lexer.prototype;

L.push = function (t, v, line, col, num, isInt) {
  this.count++;
  this.lastT = t;
  this.lastV = v;
  if (this.emit) this.tokens.push({ t: t, v: v, line: line, col: col, n: num, int: isInt });
};

L.indentRule = function (w, c) {
  const stack = this.stack;
  const top = stack[stack.length - 1];
  if (w > top) {
    if (w % 4 !== 0 || ((this.lastT === 'op' || this.lastT === 'ident') && CONTINUATION[this.lastV] === 1)) return;
    this.push('nl', '', this.line, c);
    stack.push(w);
    this.push('indent', '', this.line, c);
    return;
  }
  this.push('nl', '', this.line, c);
  while (w < stack[stack.length - 1]) {
    stack.pop();
    this.push('dedent', '', this.line, c);
  }
  if (w !== stack[stack.length - 1]) {
    raise('syntax', 'Indentation does not match any enclosing block', { line: this.line, col: c });
  }
};

L.finish = function () {
  const endCol = this.pos - this.lineStart + 1;
  this.push('nl', '', this.line, endCol);
  while (this.stack.length > 1) {
    this.stack.pop();
    this.push('dedent', '', this.line, 1);
  }
  this.push('eof', '', this.line, endCol);
  this.done = true;
};

// Runs until at least `want` tokens exist or the text ends.
L.fill = function (want) {
  const text = this.text;
  const n = this.n;
  while (!this.done && this.tokens.length < want) {
    if (this.pos >= n) {
      this.finish();
      break;
    }
    this.step(text, n);
  }
};

L.run = function () {
  while (!this.done) {
    if (this.pos >= this.n) this.finish();
    else this.step(this.text, this.n);
  }
  return this;
};

L.step = function (text, n) {
  let pos = this.pos;
  const line = this.line;
  if (this.atLineStart) {
    this.atLineStart = false;
    let w = 0;
    let ch = text.charCodeAt(pos);
    while (ch === C_SP || ch === C_TAB) {
      w += ch === C_TAB ? 4 : 1;
      ch = text.charCodeAt(++pos);
    }
    const blank = pos >= n || ch === C_NL || ch === C_CR || (ch === C_SLASH && text.charCodeAt(pos + 1) === C_SLASH);
    this.pos = pos;
    if (!blank && this.depth === 0 && this.count > 0) this.indentRule(w, pos - this.lineStart + 1);
    return;
  }
  const c = text.charCodeAt(pos);
  const col = pos - this.lineStart + 1;
  if (c === C_NL) {
    this.pos = pos + 1;
    this.line++;
    this.lineStart = this.pos;
    this.atLineStart = true;
    return;
  }
  if (c === C_SP || c === C_TAB || c === C_CR) {
    this.pos = pos + 1;
    return;
  }
  if (c === C_SLASH && text.charCodeAt(pos + 1) === C_SLASH) {
    let e = text.indexOf('\n', pos);
    if (e < 0) e = n;
    if (this.version === null) {
      const m = /^\/\/@version[ \t]*=[ \t]*(\d+)/.exec(text.slice(pos, e));
      if (m) {
        this.version = Number(m[1]);
        this.versionPos = { line: line, col: col };
      }
    }
    this.pos = e;
    return;
  }
  if (isDigit(c) || (c === C_DOT && isDigit(text.charCodeAt(pos + 1)))) {
    let e = pos;
    let isInt = true;
    while (isDigit(text.charCodeAt(e))) e++;
    if (text.charCodeAt(e) === C_DOT && !isLetter(text.charCodeAt(e + 1))) {
      isInt = false;
      e++;
      while (isDigit(text.charCodeAt(e))) e++;
    }
    const x = text.charCodeAt(e);
    const x1 = text.charCodeAt(e + 1);
    if ((x === 101 || x === 69) && (isDigit(x1) || ((x1 === 43 || x1 === 45) && isDigit(text.charCodeAt(e + 2))))) {
      isInt = false;
      e += 2;
      while (isDigit(text.charCodeAt(e))) e++;
    }
    if (this.emit) {
      const s = text.slice(pos, e);
      this.push('num', s, line, col, Number(s), isInt);
    } else this.push('num', '', line, col);
    this.pos = e;
    return;
  }
  if (isLetter(c)) {
    let e = pos + 1;
    let x = text.charCodeAt(e);
    while (isLetter(x) || isDigit(x)) x = text.charCodeAt(++e);
    this.push('ident', text.slice(pos, e), line, col);
    this.pos = e;
    return;
  }
  if (c === C_DQ || c === C_SQ) {
    let e = pos + 1;
    let out = '';
    for (;;) {
      const d = text.charCodeAt(e);
      if (e >= n || d === C_NL) raise('syntax', 'Unterminated string literal', { line: line, col: col });
      if (d === c) {
        e++;
        break;
      }
      if (d === C_BSL) {
        const x = text.charCodeAt(e + 1);
        if (e + 1 >= n || x === C_NL) raise('syntax', 'Unterminated string literal', { line: line, col: col });
        if (this.emit) out += x === 110 ? '\n' : x === 116 ? '\t' : x === 114 ? '\r' : text.charAt(e + 1);
        e += 2;
        continue;
      }
      if (this.emit) out += text.charAt(e);
      e++;
    }
    this.push('str', out, line, col);
    this.pos = e;
    return;
  }
  if (c === C_HASH) {
    let e = pos + 1;
    while (isHex(text.charCodeAt(e))) e++;
    const digits = e - pos - 1;
    if (digits !== 6 && digits !== 8) {
      raise('syntax', 'Colour literals must be #RRGGBB or #RRGGBBAA', { line: line, col: col });
    }
    this.push('color', this.emit ? text.slice(pos, e).toUpperCase() : '', line, col);
    this.pos = e;
    return;
  }
  const c2 = text.charCodeAt(pos + 1);
  const two = c2 === 61 ? EQ_OP[c] : c === 61 && c2 === 62 ? '=>' : undefined;
  if (two !== undefined) {
    this.push('op', two, line, col);
    this.pos = pos + 2;
    return;
  }
  const one = ONE_OP[c];
  if (one !== undefined) {
    this.push('op', one, line, col);
    if (c === 40 || c === 91) this.depth++;
    else if ((c === 41 || c === 93) && this.depth > 0) this.depth--;
    this.pos = pos + 1;
    return;
  }
  const cp = text.codePointAt(pos);
  raise('syntax', "Unexpected character '" + String.fromCodePoint(cp) + "'", { line: line, col: col });
};

// The whole token list at once.
export function tokenize(text) {
  const lx = new Lexer(text, true).run();
  return { tokens: lx.tokens, version: lx.version, versionPos: lx.versionPos };
}
