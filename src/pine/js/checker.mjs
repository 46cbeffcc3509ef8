// Checker: names, scopes, qualifiers, inputs, outputs and history depths.
import { raise, toErrorRecord, joinQualifiers, REFUSAL, grouped } from './errors.mjs';
import { parseProgram } from './parser.mjs';
import { lookupBuiltin } from './builtins.mjs';
import { isBuiltinVar, BUILTIN_VARS, isConstant, CONSTANTS, SOURCE_NAMES, colorNew, colorRgb } from './lib.mjs';
import { binaryOp, unaryOp, truthy, isColor, colorToHex, colorFromHex } from './values.mjs';
import './ta.mjs';
import './outputs.mjs';

export const NOT_CONST = { notConst: true };
const MAX_DEPTH = 5000;

const REFUSED_NS = ['ta', 'math', 'str', 'color', 'input', 'plot', 'shape', 'location', 'size', 'hline', 'display',
  'format', 'timeframe', 'syminfo', 'barstate', 'request', 'strategy', 'array', 'matrix', 'map', 'line', 'label', 'box',
  'table', 'polyline', 'linefill', 'chart', 'ticker', 'session', 'runtime', 'log', 'alert', 'currency', 'dayofweek',
  'earnings', 'dividends', 'splits', 'position', 'xloc', 'yloc', 'extend', 'font', 'text', 'order', 'adjustment',
  'backadjustment', 'scale', 'barmerge'];
const REFUSED_NAMES = ['strategy', 'library', 'alert', 'plotcandle', 'plotbar', 'dayofweek', 'dayofmonth', 'hour',
  'minute', 'second', 'month', 'year', 'weekofyear', 'timenow', 'time_tradingday', 'last_bar_time', 'max_bars_back',
  'timestamp', 'ask', 'bid', 'linefill', 'varip'];

function startsNs(name, list) {
  for (let i = 0; i < list.length; i++) if (name.indexOf(list[i] + '.') === 0) return true;
  return false;
}

export function refusalFor(name) {
  if (name === 'study') {
    return { message: "study() is Pine v4; Zaru-daza runs v5 and v6 scripts", hint: 'Use indicator() and //@version=5 or 6' };
  }
  if (!(startsNs(name, REFUSED_NS) || REFUSED_NAMES.indexOf(name) >= 0)) return null;
  let hint;
  if (name === 'strategy' || startsNs(name, ['strategy'])) hint = 'strategy() scripts and order simulation are not in v1; use indicator() and plotshape() for signals';
  else if (name === 'request' || startsNs(name, ['request'])) hint = 'Other symbols and timeframes are not available; Zaru-daza runs on the chart\'s own candles';
  else if (startsNs(name, ['array', 'matrix', 'map'])) hint = 'Collections are not in v1';
  else if (startsNs(name, ['line', 'label', 'box', 'table', 'polyline', 'linefill', 'chart'])) hint = 'Drawing objects are not in v1; use plot, plotshape, hline, fill or bgcolor';
  else if (startsNs(name, ['timeframe'])) hint = 'Only timeframe.period is available';
  else if (startsNs(name, ['syminfo'])) hint = 'Only syminfo.ticker and syminfo.mintick are available';
  else if (startsNs(name, ['barstate'])) hint = 'All bars are historical in v1; barstate.isfirst, islast and isconfirmed are available';
  else if (name.indexOf('plot.style_') === 0) hint = 'Supported styles: line, linebr, stepline, histogram, columns, circles, cross, area';
  return { message: name + ' ' + REFUSAL, hint: hint };
}

const INDICATOR_PARAMS = ['title', 'shorttitle', 'overlay', 'format', 'precision', 'scale', 'max_bars_back', 'timeframe',
  'timeframe_gaps', 'explicit_plot_zorder', 'max_lines_count', 'max_labels_count', 'max_boxes_count', 'calc_bars_count',
  'max_polylines_count', 'dynamic_requests', 'behind_chart'];
const NO_EFFECT = ['scale', 'max_bars_back', 'timeframe_gaps', 'explicit_plot_zorder', 'max_lines_count', 'max_labels_count',
  'max_boxes_count', 'max_polylines_count', 'dynamic_requests', 'behind_chart'];
const INDICATOR_ORDER = ['title', 'timeframe', 'calc_bars_count'].concat(NO_EFFECT, ['shorttitle', 'overlay', 'format', 'precision']);
const INDICATOR_DEF = { name: 'indicator', params: INDICATOR_PARAMS.map(function (n) { return { name: n, req: n === 'title' }; }), sigs: null, ignored: [] };

// Folding with the evaluator's operator rules.
export function foldConstant(e, version, lookup) {
  switch (e.kind) {
    case 'Num': case 'Str': case 'Bool': return e.value;
    case 'Na': return null;
    case 'Color': return colorFromHex(e.hex);
    case 'Ident': return lookup(e.name);
    case 'Unary': {
      const v = foldConstant(e.operand, version, lookup);
      if (v === NOT_CONST) return NOT_CONST;
      return unaryOp(e.op, v, version);
    }
    case 'Binary': {
      const a = foldConstant(e.left, version, lookup);
      if (a === NOT_CONST) return NOT_CONST;
      const b = foldConstant(e.right, version, lookup);
      if (b === NOT_CONST) return NOT_CONST;
      return binaryOp(e.op, a, b, version, !!e.intDiv);
    }
    case 'Ternary': {
      const c = foldConstant(e.cond, version, lookup);
      if (c === NOT_CONST) return NOT_CONST;
      return foldConstant(truthy(c) ? e.a : e.b, version, lookup);
    }
    case 'Tuple': {
      const out = [];
      for (let i = 0; i < e.items.length; i++) {
        const v = foldConstant(e.items[i], version, lookup);
        if (v === NOT_CONST) return NOT_CONST;
        out.push(v);
      }
      return out;
    }
    case 'Call': {
      if (e.named.length > 0) return NOT_CONST;
      if (e.callee !== 'color.new' && e.callee !== 'color.rgb') return NOT_CONST;
      const d = lookupBuiltin(e.callee);
      const vals = [];
      for (let i = 0; i < d.params.length; i++) {
        if (i < e.args.length) {
          const v = foldConstant(e.args[i], version, lookup);
          if (v === NOT_CONST) return NOT_CONST;
          vals.push(v);
        } else vals.push(d.params[i].def !== undefined ? d.params[i].def : null);
      }
      return e.callee === 'color.new' ? colorNew(vals[0], vals[1]) : colorRgb(vals[0], vals[1], vals[2], vals[3]);
    }
    default: return NOT_CONST;
  }
}

export function bindArguments(fname, params, sigs, node, ignored) {
  const names = params.map(function (p) { return p.name; });
  const named = node.named;
  for (let i = 0; i < named.length; i++) {
    if (names.indexOf(named[i].name) < 0 && (!ignored || ignored.indexOf(named[i].name) < 0)) {
      raise('type', fname + ": unknown argument '" + named[i].name + "'", named[i]);
    }
  }
  const pos = node.args;
  const list = sigs || [names];
  function namedHas(n) {
    for (let i = 0; i < named.length; i++) if (named[i].name === n) return named[i];
    return null;
  }
  for (let s = 0; s < list.length; s++) {
    const sig = list[s];
    if (pos.length > sig.length) continue;
    const taken = sig.slice(0, pos.length);
    let bad = false;
    for (let i = 0; i < named.length && !bad; i++) if (taken.indexOf(named[i].name) >= 0) bad = true;
    if (bad) continue;
    for (let i = 0; i < params.length && !bad; i++) {
      if (params[i].req && taken.indexOf(params[i].name) < 0 && !namedHas(params[i].name)) bad = true;
    }
    if (bad) continue;
    const full = sig.length === names.length;
    if (!full) {
      for (let i = 0; i < named.length && !bad; i++) {
        if (names.indexOf(named[i].name) >= 0 && sig.indexOf(named[i].name) < 0) bad = true;
      }
      if (bad) continue;
    }
    return params.map(function (p) {
      const k = taken.indexOf(p.name);
      if (k >= 0) return pos[k];
      const n = namedHas(p.name);
      return n ? n.value : null;
    });
  }
  let longest = 0;
  list.forEach(function (sig) { if (sig.length > longest) longest = sig.length; });
  if (pos.length > longest) {
    raise('type', fname + ': too many arguments (expected at most ' + longest + ')', pos[longest]);
  }
  const first = list[0].slice(0, pos.length);
  for (let i = 0; i < named.length; i++) {
    if (first.indexOf(named[i].name) >= 0) raise('type', fname + ": argument '" + named[i].name + "' is given twice", named[i]);
  }
  const last = list[list.length - 1].slice(0, pos.length);
  let missing = '?';
  for (let i = 0; i < params.length; i++) {
    if (params[i].req && last.indexOf(params[i].name) < 0 && !namedHas(params[i].name)) {
      missing = params[i].name;
      break;
    }
  }
  raise('type', fname + ": missing argument '" + missing + "'", node);
}

function typeOfReturns(r) {
  if (r === 'handle' || r === null || r === undefined) return 'any';
  return r;
}

export function Checker(parse, opts) {
  this.parse = parse;
  this.maxPlots = opts.maxPlots;
  this.scopes = [{ kind: 'global', vars: Object.create(null) }];
  this.func = null;
  this.globalDepths = [];
  this.funcs = [];
  this.funcByName = Object.create(null);
  this.cond = 0;
  this.inputs = [];
  this.outputs = 0;
  this.warnings = [];
  this.warnKeys = Object.create(null);
  this.meta = null;
  this.version = 6;
  this.tupleOk = false;
}

const C = Checker.prototype;

C.warn = function (message, pos) {
  const key = pos.line + ':' + pos.col + ':' + message;
  if (this.warnKeys[key]) return;
  this.warnKeys[key] = true;
  this.warnings.push({ kind: 'warning', message: message, line: pos.line, col: pos.col });
};

C.depths = function () { return this.func ? this.func.depths : this.globalDepths; };
C.atGlobal = function () { return this.scopes.length === 1 && this.func === null; };

C.lookup = function (name) {
  for (let i = this.scopes.length - 1; i >= 0; i--) {
    const v = this.scopes[i].vars[name];
    if (v) return v;
  }
  return null;
};

C.constLookup = function () {
  const self = this;
  return function (name) {
    const v = self.lookup(name);
    if (v) return v.c === undefined ? NOT_CONST : v.c;
    if (isConstant(name)) return CONSTANTS[name];
    return NOT_CONST;
  };
};

C.fold = function (e) { return foldConstant(e, this.version, this.constLookup()); };

C.declare = function (name, t, q, c, pos) {
  const scope = this.scopes[this.scopes.length - 1];
  if (name !== '_' && scope.vars[name]) {
    raise('name', "'" + name + "' is already declared in this scope; use := to reassign it", pos);
  }
  const d = this.depths();
  const rec = { global: this.func === null, slot: d.length, t: t, q: q, c: c === NOT_CONST ? undefined : c };
  d.push(0);
  scope.vars[name] = rec;
  return rec;
};

C.push = function (kind) { this.scopes.push({ kind: kind, vars: Object.create(null) }); };
C.pop = function () { this.scopes.pop(); };

C.run = function () {
  const p = this.parse;
  const vpos = p.versionPos || { line: 1, col: 1 };
  if (p.version === null) {
    this.warn('No //@version annotation; assuming //@version=6', vpos);
  } else if (p.version < 5) {
    raise('unsupported', 'Pine v' + p.version + ' is not supported; Zaru-daza runs v5 and v6 scripts', vpos, 'Convert the script to //@version=5 or 6');
  } else if (p.version > 6) {
    raise('unsupported', 'Pine v' + p.version + ' is not supported; Zaru-daza runs v5 and v6 scripts', vpos);
  }
  this.version = p.version === 5 ? 5 : 6;
  for (let i = 0; i < p.body.length; i++) this.stmt(p.body[i], false);
  if (!this.meta) {
    raise('type', 'The script must declare indicator(...)', { line: 1, col: 1 }, 'Add indicator("My script") after //@version=6');
  }
  return {
    program: p, meta: this.meta, inputs: this.inputs, globalDepths: this.globalDepths,
    funcs: this.funcs, warnings: this.warnings,
  };
};

C.block = function (stmts, kind) {
  this.push(kind);
  for (let i = 0; i < stmts.length; i++) this.stmt(stmts[i], false);
  this.pop();
};

C.stmt = function (s, lastInFunc) {
  switch (s.kind) {
    case 'VarDecl': {
      const r = s.init.kind === 'Call' ? this.checkCall(s.init, true, s.name) : this.expr(s.init);
      const c = s.mode === 'var' ? NOT_CONST : this.fold(s.init);
      const rec = this.declare(s.name, s.type || r.t, r.q, c, s);
      s.slot = rec.slot;
      return;
    }
    case 'TupleDecl': {
      let r;
      let size = null;
      let callee = 'Expression';
      if (s.init.kind === 'Call') {
        r = this.checkCall(s.init, false, null);
        callee = s.init.callee;
        if (s.init.def) {
          if (s.init.def.returns !== 'tuple') raise('type', callee + ' does not return a tuple', s.init);
          size = s.init.def.tuple;
        } else if (s.init.user !== undefined) {
          size = this.funcs[s.init.user].tuple;
        }
      } else {
        const save = this.tupleOk;
        this.tupleOk = true;
        r = this.expr(s.init);
        this.tupleOk = save;
        if (s.init.kind === 'Tuple') size = s.init.items.length;
      }
      if (size !== null && size !== s.names.length) {
        raise('type', callee + ' returns ' + size + ' values, but ' + s.names.length + ' names are declared', s);
      }
      const q = r.q === 'const' ? 'unknown' : 'series';
      s.slots = [];
      for (let i = 0; i < s.names.length; i++) s.slots.push(this.declare(s.names[i], 'any', q, NOT_CONST, s).slot);
      return;
    }
    case 'Assign': {
      const v = this.lookup(s.name);
      if (!v) {
        if (isBuiltinVar(s.name) || isConstant(s.name)) raise('type', "Cannot modify the built-in '" + s.name + "'", s);
        raise('name', "Undeclared identifier '" + s.name + "'", s, s.op === ':=' ? 'Declare it first with ' + s.name + ' = ...' : undefined);
      }
      if (this.func && v.global) raise('type', "Cannot modify global variable '" + s.name + "' in a function", s);
      this.expr(s.value);
      v.q = 'series';
      v.c = undefined;
      s.ref = { global: v.global, slot: v.slot };
      return;
    }
    case 'ExprStmt': {
      if (s.expr.kind === 'Call') { this.checkCall(s.expr, true, null); return; }
      const save = this.tupleOk;
      this.tupleOk = this.func !== null;
      this.expr(s.expr);
      this.tupleOk = save;
      return;
    }
    case 'FuncDef': return this.funcDef(s);
    case 'Break': case 'Continue': {
      for (let i = this.scopes.length - 1; i >= 0; i--) {
        const k = this.scopes[i].kind;
        if (k === 'loop') return;
        if (k === 'function' || k === 'global') break;
      }
      raise('syntax', "'" + (s.kind === 'Break' ? 'break' : 'continue') + "' outside of a loop", s);
      return;
    }
    default:
      raise('runtime', 'Unknown statement', s);
  }
};

C.funcDef = function (s) {
  if (!this.atGlobal()) raise('type', 'Functions can only be declared in the global scope', s);
  if (this.funcByName[s.name]) raise('name', "Function '" + s.name + "' is already declared", s);
  if (lookupBuiltin(s.name) || isBuiltinVar(s.name) || s.name === 'indicator') {
    raise('name', "'" + s.name + "' is a built-in and cannot be redefined", s);
  }
  for (let i = 0; i < s.params.length; i++) if (s.params[i].def) this.expr(s.params[i].def);
  const rec = { id: this.funcs.length, name: s.name, def: s, depths: [], stateful: false, tuple: null };
  this.func = rec;
  this.push('function');
  for (let i = 0; i < s.params.length; i++) {
    this.declare(s.params[i].name, 'any', 'unknown', NOT_CONST, s.params[i]);
  }
  for (let i = 0; i < s.body.length; i++) this.stmt(s.body[i], i === s.body.length - 1);
  this.pop();
  this.func = null;
  const last = s.body[s.body.length - 1];
  if (last && last.kind === 'ExprStmt' && last.expr.kind === 'Tuple') rec.tuple = last.expr.items.length;
  s.id = rec.id;
  this.funcs.push(rec);
  this.funcByName[s.name] = rec;
};

C.condExpr = function (e) {
  this.cond++;
  const r = this.expr(e);
  this.cond--;
  return r;
};

C.expr = function (e) {
  switch (e.kind) {
    case 'Num': return { t: e.isInt ? 'int' : 'float', q: 'const' };
    case 'Str': return { t: 'string', q: 'const' };
    case 'Bool': return { t: 'bool', q: 'const' };
    case 'Na': return { t: 'any', q: 'const' };
    case 'Color': return { t: 'color', q: 'const' };
    case 'Ident': return this.ident(e);
    case 'Unary': {
      const r = this.expr(e.operand);
      return { t: e.op === 'not' ? 'bool' : r.t, q: r.q };
    }
    case 'Binary': return this.binary(e);
    case 'Ternary': {
      const c = this.expr(e.cond);
      this.cond++;
      const a = this.expr(e.a);
      const b = this.expr(e.b);
      this.cond--;
      return { t: a.t === 'any' ? b.t : a.t, q: joinQualifiers(joinQualifiers(c.q, a.q), b.q) };
    }
    case 'Tuple': {
      if (!this.tupleOk) raise('type', 'Tuples like [a, b] can only be returned from functions', e);
      const save = this.tupleOk;
      this.tupleOk = false;
      for (let i = 0; i < e.items.length; i++) this.expr(e.items[i]);
      this.tupleOk = save;
      return { t: 'tuple', q: 'series' };
    }
    case 'Index': return this.index(e);
    case 'Call': return this.checkCall(e, false, null);
    case 'If': {
      this.cond++;
      this.expr(e.cond);
      this.block(e.then, 'block');
      if (e.else) this.block(e.else, 'block');
      this.cond--;
      return { t: 'any', q: 'series' };
    }
    case 'Switch': {
      this.cond++;
      if (e.subject) this.expr(e.subject);
      for (let i = 0; i < e.cases.length; i++) {
        const k = e.cases[i];
        if (k.match) this.expr(k.match);
        this.block(k.body, 'block');
      }
      this.cond--;
      return { t: 'any', q: 'series' };
    }
    case 'For': {
      this.cond++;
      this.expr(e.from);
      this.expr(e.to);
      if (e.step) this.expr(e.step);
      this.push('loop');
      e.slot = this.declare(e.varName, 'int', 'series', NOT_CONST, e).slot;
      this.block(e.body, 'loop');
      this.pop();
      this.cond--;
      return { t: 'any', q: 'series' };
    }
    case 'While': {
      this.cond++;
      this.push('loop');
      this.expr(e.cond);
      for (let i = 0; i < e.body.length; i++) this.stmt(e.body[i], false);
      this.pop();
      this.cond--;
      return { t: 'any', q: 'series' };
    }
    default:
      raise('runtime', 'Unknown expression', e);
  }
};

C.ident = function (e) {
  const v = this.lookup(e.name);
  if (v) {
    e.ref = { slot: v.slot, global: v.global };
    e.vrec = v;
    return { t: v.t, q: v.q };
  }
  if (isBuiltinVar(e.name)) {
    e.ref = { builtin: e.name };
    return { t: BUILTIN_VARS[e.name].t, q: BUILTIN_VARS[e.name].q };
  }
  if (isConstant(e.name)) {
    e.ref = { constant: true, value: CONSTANTS[e.name] };
    return { t: 'any', q: 'const' };
  }
  if (lookupBuiltin(e.name) || this.funcByName[e.name] || e.name === 'indicator') {
    raise('type', "'" + e.name + "' is a function; call it with ( )", e);
  }
  const r = refusalFor(e.name);
  if (r) raise('unsupported', r.message, e, r.hint);
  raise('name', "Undeclared identifier '" + e.name + "'", e);
};

C.binary = function (e) {
  const l = this.expr(e.left);
  let r;
  if ((e.op === 'and' || e.op === 'or') && this.version >= 6) r = this.condExpr(e.right);
  else r = this.expr(e.right);
  const q = joinQualifiers(l.q, r.q);
  const op = e.op;
  if (op === 'and' || op === 'or' || op === '==' || op === '!=' || op === '<' || op === '>' || op === '<=' || op === '>=') {
    return { t: 'bool', q: q };
  }
  const isNum = function (t) { return t === 'int' || t === 'float'; };
  if ((l.t === 'string' && isNum(r.t)) || (r.t === 'string' && isNum(l.t))) {
    raise('type', "Cannot apply '" + op + "' to a string and a number; use str.tostring()", e);
  }
  if (op === '/' && this.version === 5 && l.t === 'int' && r.t === 'int' && l.q === 'const' && r.q === 'const') {
    e.intDiv = true;
    return { t: 'int', q: q };
  }
  let t;
  if (l.t === 'string') t = 'string';
  else if (l.t === 'float' || r.t === 'float' || op === '/') t = 'float';
  else if (l.t === 'int' && r.t === 'int') t = 'int';
  else t = 'any';
  return { t: t, q: q };
};

C.index = function (e) {
  const target = this.expr(e.target);
  this.expr(e.offset);
  let depth = MAX_DEPTH;
  let lit = e.offset;
  let sign = 1;
  if (lit.kind === 'Unary' && (lit.op === '-' || lit.op === '+') && lit.operand.kind === 'Num') {
    if (lit.op === '-') sign = -1;
    lit = lit.operand;
  }
  if (lit.kind === 'Num') {
    const v = sign * lit.value;
    if (v < 0) raise('type', 'History offsets must not be negative', e.offset);
    if (!Number.isInteger(v)) raise('type', 'History offsets must be integers', e.offset);
    depth = Math.min(v, MAX_DEPTH);
  }
  if (this.func) this.func.stateful = true;
  if (e.target.kind === 'Ident' && e.target.vrec) {
    const v = e.target.vrec;
    const list = v.global ? this.globalDepths : this.func.depths;
    if (depth > list[v.slot]) list[v.slot] = depth;
  } else if (e.target.kind === 'Ident' && e.target.ref && e.target.ref.builtin) {
    // built-in series keep their own history
  } else {
    const d = this.depths();
    e.hidden = d.length;
    d.push(depth);
  }
  return { t: target.t, q: 'series' };
};

C.markStateful = function (node, name) {
  if (this.func) this.func.stateful = true;
  if (this.cond > 0) {
    this.warn("The function '" + name + "' should be called on each calculation for consistency. It is recommended to extract the call from this scope", node);
  }
};

C.checkCall = function (node, isStmt, declName) {
  const name = node.callee;
  if (name === 'indicator') return this.indicator(node, isStmt);
  if (this.func && this.func.name === name) {
    raise('type', "Recursive call to '" + name + "': recursion is not supported (Pine rejects it too)", node);
  }
  const uf = this.funcByName[name];
  if (uf) {
    const params = uf.def.params.map(function (p) { return { name: p.name, req: !p.def }; });
    node.bound = bindArguments(name, params, null, node, null);
    node.user = uf.id;
    for (let i = 0; i < node.bound.length; i++) if (node.bound[i]) this.expr(node.bound[i]);
    if (uf.stateful) this.markStateful(node, name);
    return { t: uf.tuple !== null ? 'tuple' : 'any', q: 'unknown' };
  }
  const d = lookupBuiltin(name);
  if (!d) {
    if (isBuiltinVar(name)) raise('unsupported', name + '() with arguments ' + REFUSAL, node);
    const r = refusalFor(name);
    if (r) raise('unsupported', r.message, node, r.hint);
    raise('name', "Could not find function or function reference '" + name + "'", node);
  }
  node.def = d;
  if (d.output) {
    if (!(isStmt && this.atGlobal())) {
      raise('type', "Cannot use '" + name + "' in local scope; output calls must be global statements", node);
    }
    this.outputs++;
    if (this.outputs > this.maxPlots) {
      raise('limit', 'Too many outputs: Zaru-daza allows at most ' + this.maxPlots + ' plot calls per script', node);
    }
  }
  if (d.variadic) {
    if (node.named.length > 0) raise('type', name + ': named arguments are not supported here', node.named[0]);
    let req = 0;
    d.params.forEach(function (p) { if (p.req) req++; });
    if (node.args.length < req) raise('type', name + ": missing argument '" + d.params[0].name + "'", node);
    node.bound = node.args.slice();
  } else {
    for (let i = 0; i < node.named.length; i++) {
      if (d.unsupportedArgs.indexOf(node.named[i].name) >= 0) {
        raise('unsupported', name + '(' + node.named[i].name + '=...) ' + REFUSAL, node.named[i]);
      }
    }
    node.bound = bindArguments(name, d.params, d.sigs, node, d.ignored);
  }
  if (name === 'input' || name.indexOf('input.') === 0) return this.input(node, d, declName);
  let q = 'const';
  for (let i = 0; i < node.bound.length; i++) {
    const a = node.bound[i];
    if (!a) continue;
    const r = this.expr(a);
    const p = i < d.params.length ? d.params[i] : d.params[d.params.length - 1];
    if (r.q === 'series' && p.simple) {
      raise('type', name + ": argument '" + p.name + "' must be a simple value, but a series was given", a, 'Use a constant or an input for this argument');
    }
    if (r.q === 'series' && p.constant) raise('type', name + ": argument '" + p.name + "' must be a constant", a);
    q = joinQualifiers(q, r.q);
  }
  for (let i = 0; i < node.named.length; i++) {
    if (d.ignored.indexOf(node.named[i].name) >= 0) this.expr(node.named[i].value);
  }
  if (d.stateful) this.markStateful(node, name);
  return { t: typeOfReturns(d.returns), q: d.stateful || d.output ? 'series' : q };
};

C.indicator = function (node, isStmt) {
  if (!(isStmt && this.atGlobal())) raise('type', 'indicator() must be a global statement', node);
  if (this.meta) raise('type', 'indicator() can only be declared once', node);
  const bound = bindArguments('indicator', INDICATOR_DEF.params, null, node, null);
  node.bound = bound;
  node.decl = true;
  const vals = Object.create(null);
  for (let k = 0; k < INDICATOR_ORDER.length; k++) {
    const pname = INDICATOR_ORDER[k];
    const a = bound[INDICATOR_PARAMS.indexOf(pname)];
    if (!a) continue;
    this.expr(a);
    const v = this.fold(a);
    if (v === NOT_CONST) raise('type', "indicator: argument '" + pname + "' must be a constant", a);
    vals[pname] = v;
    if (pname === 'title' && typeof v !== 'string') raise('type', 'indicator: title must be a string', a);
    if (pname === 'timeframe' && !(v === '' || v === null)) {
      raise('unsupported', 'indicator(timeframe=...) ' + REFUSAL, a, 'Multi-timeframe scripts need request.security, which v1 does not have');
    }
    if (pname === 'calc_bars_count') raise('unsupported', 'indicator(calc_bars_count=...) ' + REFUSAL, a);
  }
  this.meta = {
    title: vals.title,
    shorttitle: typeof vals.shorttitle === 'string' ? vals.shorttitle : vals.title,
    overlay: vals.overlay === true,
    format: typeof vals.format === 'string' ? vals.format : 'inherit',
    precision: typeof vals.precision === 'number' ? vals.precision : null,
    version: this.version,
  };
  return { t: 'void', q: 'const' };
};

const ARTICLE = { int: 'an integer', float: 'a float', bool: 'a bool', string: 'a string', color: 'a color', source: 'a source', timeframe: 'a timeframe' };

C.input = function (node, d, declName) {
  const name = node.callee;
  if (!this.atGlobal()) raise('type', "Cannot use '" + name + "' in local scope; inputs must be declared globally", node);
  const vals = Object.create(null);
  const defArg = node.bound[0];
  const bareSource = defArg && defArg.kind === 'Ident' && SOURCE_NAMES.indexOf(defArg.name) >= 0 && !this.lookup(defArg.name) &&
    (name === 'input' || name === 'input.source');
  for (let i = 0; i < d.params.length; i++) {
    const a = node.bound[i];
    if (!a) continue;
    const pname = d.params[i].name;
    if (i === 0 && bareSource) continue;
    if (!(pname === 'options' && a.kind === 'Tuple')) this.expr(a);
    const v = this.fold(a);
    if (v === NOT_CONST) raise('type', name + ": argument '" + pname + "' must be a constant", a);
    vals[pname] = v;
  }
  let kind;
  let defval;
  if (bareSource) {
    kind = 'source';
    defval = defArg.name;
  } else {
    if (name === 'input.source') {
      raise('type', 'input.source: default must be one of open, high, low, close, volume, hl2, hlc3, ohlc4, hlcc4', defArg);
    }
    defval = vals.defval;
    kind = d.inputKind;
    if (!kind) {
      if (typeof defval === 'boolean') kind = 'bool';
      else if (typeof defval === 'string') kind = 'string';
      else if (isColor(defval)) kind = 'color';
      else if (defArg.kind === 'Num' && defArg.isInt) kind = 'int';
      else kind = 'float';
    }
    let ok;
    switch (kind) {
      case 'int': ok = typeof defval === 'number' && Number.isInteger(defval); break;
      case 'float': ok = typeof defval === 'number'; break;
      case 'bool': ok = typeof defval === 'boolean'; break;
      case 'color': ok = isColor(defval); break;
      default: ok = typeof defval === 'string';
    }
    if (!ok) raise('type', name + ': default value must be ' + ARTICLE[kind], defArg);
  }
  const rec = { id: this.inputs.length, kind: kind, defval: kind === 'color' ? colorToHex(defval) : defval };
  ['minval', 'maxval', 'step'].forEach(function (k) { if (typeof vals[k] === 'number') rec[k] = vals[k]; });
  if (Array.isArray(vals.options)) {
    rec.options = vals.options.filter(function (o) { return typeof o === 'number' || typeof o === 'string'; });
    let found = false;
    for (let i = 0; i < rec.options.length; i++) if (rec.options[i] === defval) found = true;
    if (!found) raise('type', name + ': default value must be one of the options', defArg);
  }
  ['tooltip', 'group', 'inline'].forEach(function (k) { if (typeof vals[k] === 'string') rec[k] = vals[k]; });
  if (typeof vals.title === 'string' && vals.title !== '') rec.title = vals.title;
  else if (declName) rec.title = declName;
  else rec.title = 'Input ' + node.site;
  rec.line = node.line;
  rec.col = node.col;
  this.inputs.push(rec);
  node.input = rec.id;
  if (kind === 'source') return { t: 'float', q: 'series' };
  if (kind === 'timeframe') return { t: 'string', q: 'input' };
  return { t: kind, q: 'input' };
};

export const DEFAULT_COMPILE = { maxSourceBytes: 500000, maxPlots: 64 };

export function compileScript(text, options) {
  const o = { maxSourceBytes: DEFAULT_COMPILE.maxSourceBytes, maxPlots: DEFAULT_COMPILE.maxPlots };
  if (options) for (const k in options) o[k] = options[k];
  try {
    if (text.length > o.maxSourceBytes) {
      raise('limit', 'Script is too large: ' + grouped(text.length) + ' characters (limit ' + grouped(o.maxSourceBytes) + ')', { line: 1, col: 1 });
    }
    const parse = parseProgram(text);
    const ch = new Checker(parse, o);
    const script = ch.run();
    return { ok: true, meta: script.meta, inputs: script.inputs, warnings: script.warnings, script: script };
  } catch (e) {
    return { ok: false, errors: [toErrorRecord(e)], warnings: [] };
  }
}
