// Lexer: tokens, indentation structure and the //@version annotation.
import { raise } from './errors.mjs';

const TWO_OPS = [':=', '+=', '-=', '*=', '/=', '%=', '==', '!=', '<=', '>=', '=>'];
const ONE_OPS = '+-*/%<>=?:()[],.';
const CONTINUATION = {
  '+': 1, '-': 1, '*': 1, '/': 1, '%': 1, '<': 1, '>': 1, '<=': 1, '>=': 1, '==': 1, '!=': 1,
  '=': 1, ':=': 1, '?': 1, ':': 1, ',': 1, and: 1, or: 1, not: 1,
  '+=': 1, '-=': 1, '*=': 1, '/=': 1, '%=': 1,
};

function isDigit(c) { return c >= '0' && c <= '9'; }
function isLetter(c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c === '_'; }
function isHex(c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

export function tokenize(text) {
  const tokens = [];
  const n = text.length;
  let pos = 0;
  let line = 1;
  let lineStart = 0;
  let depth = 0;
  const stack = [0];
  let atLineStart = true;
  let version = null;
  let versionPos = null;

  function push(t, v, l, c, extra) {
    const tok = { t: t, v: v, line: l, col: c };
    if (extra) { tok.n = extra.n; tok.int = extra.int; }
    tokens.push(tok);
    return tok;
  }

  function indentRule(w, c) {
    const top = stack[stack.length - 1];
    const last = tokens[tokens.length - 1];
    if (w > top) {
      if (w % 4 !== 0 || ((last.t === 'op' || last.t === 'ident') && CONTINUATION[last.v] === 1 &&
          Object.prototype.hasOwnProperty.call(CONTINUATION, last.v))) {
        return;
      }
      push('nl', '', line, c);
      stack.push(w);
      push('indent', '', line, c);
      return;
    }
    push('nl', '', line, c);
    while (w < stack[stack.length - 1]) {
      stack.pop();
      push('dedent', '', line, c);
    }
    if (w !== stack[stack.length - 1]) {
      raise('syntax', 'Indentation does not match any enclosing block', { line: line, col: c });
    }
  }

  while (pos < n) {
    if (atLineStart) {
      atLineStart = false;
      let w = 0;
      let p = pos;
      while (p < n && (text[p] === ' ' || text[p] === '\t')) {
        w += text[p] === '\t' ? 4 : 1;
        p++;
      }
      const ch = p < n ? text[p] : '';
      const blank = p >= n || ch === '\n' || ch === '\r' || (ch === '/' && text[p + 1] === '/');
      pos = p;
      if (!blank && depth === 0 && tokens.length > 0) indentRule(w, p - lineStart + 1);
      continue;
    }
    const c = text[pos];
    const col = pos - lineStart + 1;
    if (c === '\n') {
      pos++;
      line++;
      lineStart = pos;
      atLineStart = true;
      continue;
    }
    if (c === ' ' || c === '\t' || c === '\r') { pos++; continue; }
    if (c === '/' && text[pos + 1] === '/') {
      let e = pos;
      while (e < n && text[e] !== '\n') e++;
      if (version === null) {
        const m = /^\/\/@version[ \t]*=[ \t]*(\d+)/.exec(text.slice(pos, e));
        if (m) {
          version = Number(m[1]);
          versionPos = { line: line, col: col };
        }
      }
      pos = e;
      continue;
    }
    if (isDigit(c) || (c === '.' && isDigit(text[pos + 1] || ''))) {
      let e = pos;
      let isInt = true;
      while (e < n && isDigit(text[e])) e++;
      if (text[e] === '.' && !isLetter(text[e + 1] || '')) {
        isInt = false;
        e++;
        while (e < n && isDigit(text[e])) e++;
      }
      if ((text[e] === 'e' || text[e] === 'E') &&
          (isDigit(text[e + 1] || '') || ((text[e + 1] === '+' || text[e + 1] === '-') && isDigit(text[e + 2] || '')))) {
        isInt = false;
        e += 2;
        while (e < n && isDigit(text[e])) e++;
      }
      const s = text.slice(pos, e);
      push('num', s, line, col, { n: Number(s), int: isInt });
      pos = e;
      continue;
    }
    if (isLetter(c)) {
      let e = pos + 1;
      while (e < n && (isLetter(text[e]) || isDigit(text[e]))) e++;
      push('ident', text.slice(pos, e), line, col);
      pos = e;
      continue;
    }
    if (c === '"' || c === "'") {
      let e = pos + 1;
      let out = '';
      for (;;) {
        if (e >= n || text[e] === '\n') {
          raise('syntax', 'Unterminated string literal', { line: line, col: col });
        }
        const d = text[e];
        if (d === c) { e++; break; }
        if (d === '\\') {
          if (e + 1 >= n || text[e + 1] === '\n') {
            raise('syntax', 'Unterminated string literal', { line: line, col: col });
          }
          const x = text[e + 1];
          out += x === 'n' ? '\n' : x === 't' ? '\t' : x === 'r' ? '\r' : x;
          e += 2;
          continue;
        }
        out += d;
        e++;
      }
      push('str', out, line, col);
      pos = e;
      continue;
    }
    if (c === '#') {
      let e = pos + 1;
      while (e < n && isHex(text[e])) e++;
      const digits = e - pos - 1;
      if (digits !== 6 && digits !== 8) {
        raise('syntax', 'Colour literals must be #RRGGBB or #RRGGBBAA', { line: line, col: col });
      }
      push('color', text.slice(pos, e).toUpperCase(), line, col);
      pos = e;
      continue;
    }
    const two = text.substr(pos, 2);
    if (TWO_OPS.indexOf(two) >= 0) {
      push('op', two, line, col);
      pos += 2;
      continue;
    }
    if (ONE_OPS.indexOf(c) >= 0) {
      push('op', c, line, col);
      if (c === '(' || c === '[') depth++;
      else if ((c === ')' || c === ']') && depth > 0) depth--;
      pos++;
      continue;
    }
    const cp = text.codePointAt(pos);
    raise('syntax', "Unexpected character '" + String.fromCodePoint(cp) + "'", { line: line, col: col });
  }
  const endCol = pos - lineStart + 1;
  push('nl', '', line, endCol);
  while (stack.length > 1) {
    stack.pop();
    push('dedent', '', line, 1);
  }
  push('eof', '', line, endCol);
  return { tokens: tokens, version: version, versionPos: versionPos };
}
