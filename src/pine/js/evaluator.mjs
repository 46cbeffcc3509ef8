// Evaluator: runs a compiled script once per bar with series history and call-site memory.
import { raise, toErrorRecord, grouped, numText } from './errors.mjs';
import { compileScript } from './checker.mjs';
import { toNum, truthy, binaryOp, unaryOp, compare, colorFromHex, valuesEqual } from './values.mjs';
import { builtinVarValue, resolveInputs, Mulberry32 } from './lib.mjs';
import { computeSeries } from './ta.mjs';

export const DEFAULT_LIMITS = {
  maxBars: 5000, maxWallMs: 2000, maxNodesPerBar: 1000000, maxLoopIterations: 10000, maxPlots: 64, maxSourceBytes: 500000,
};

function now() { return Date.now(); }

function Slot(depth) {
  this.depth = depth < 0 ? 0 : depth > 5000 ? 5000 : depth;
  this.cur = null;
  this.ep = -1;
  this.init = false;
  this.hist = [];
}
Slot.prototype.declare = function (value, bar) {
  if (this.ep !== -1 && this.ep !== bar) {
    this.hist.push(this.cur);
    if (this.hist.length > 2 * this.depth + 16) this.hist.splice(0, this.hist.length - this.depth);
  }
  this.cur = value;
  this.ep = bar;
  this.init = true;
};
Slot.prototype.read = function (n) {
  if (n === 0) return this.cur;
  if (n > this.depth) return null;
  const i = this.hist.length - n;
  return i >= 0 ? this.hist[i] : null;
};

function Frame(depths) {
  this.slots = depths.map(function (d) { return new Slot(d); });
  this.sites = new Map();
}

export function timeframeString(ms) {
  const m = Math.round(ms / 60000);
  if (!(m > 0)) return '';
  if (m % 10080 === 0) return m / 10080 + 'W';
  if (m % 1440 === 0) return m / 1440 + 'D';
  return String(m);
}

function Evaluator(script, bars, host, limits, inputs, seed) {
  this.script = script;
  this.version = script.meta.version;
  this.bars = bars;
  this.host = host;
  this.limits = limits;
  this.bar = 0;
  this.global = new Frame(script.globalDepths);
  this.frame = this.global;
  this.inputs = inputs;
  this.inputInfo = script.inputs;
  this.outputs = [];
  this.taCache = Object.create(null);
  this.rng = new Mulberry32(seed);
  this.curInst = this.global;
  this.curSite = -1;
  this.curNode = { line: 1, col: 1 };
  this.nodes = 0;
  this.totalNodes = 0;
  this.deadline = 0;
  this.ctl = 0;
  this.colors = new Map();
  this.maxNodes = limits.maxNodesPerBar;
}

const E = Evaluator.prototype;

// Services for the built-ins.
E.state = function (factory) {
  let m = this.curInst.sites.get(this.curSite);
  if (m === undefined) {
    m = factory();
    this.curInst.sites.set(this.curSite, m);
  }
  return m;
};
// The current call site's memory, undefined before remember().
E.memory = function () { return this.curInst.sites.get(this.curSite); };
E.remember = function (m) {
  this.curInst.sites.set(this.curSite, m);
  return m;
};
E.fail = function (message) { raise('runtime', message, this.curNode); };
E.random = function () { return this.rng.next(); };
E.series = function (name) {
  let s = this.taCache[name];
  if (!s) {
    s = computeSeries(name, this.bars);
    this.taCache[name] = s;
  }
  return s;
};
E.addOutput = function (rec) {
  const r = { id: this.outputs.length };
  for (const k in rec) r[k] = rec[k];
  r.line = this.curNode.line;
  this.outputs.push(r);
  return r.id;
};
E.output = function (i) { return this.outputs[i]; };

E.wallError = function (pos) {
  raise('limit', 'Run stopped: wall time limit of ' + this.limits.maxWallMs + ' ms exceeded', pos);
};

E.runBars = function () {
  const body = this.script.program.body;
  this.deadline = now() + this.limits.maxWallMs;
  for (let i = 0; i < this.bars.length; i++) {
    this.bar = i;
    this.nodes = 0;
    this.frame = this.global;
    this.execBlock(body);
    this.ctl = 0;
    this.totalNodes += this.nodes;
    if (now() > this.deadline) this.wallError({ line: 1, col: 1 });
  }
};

E.slotOf = function (ref) { return (ref.global ? this.global : this.frame).slots[ref.slot]; };

E.execBlock = function (stmts) {
  let val = null;
  for (let i = 0; i < stmts.length; i++) {
    val = this.exec(stmts[i]);
    if (this.ctl !== 0) break;
  }
  return val;
};

E.exec = function (s) {
  switch (s.kind) {
    case 'VarDecl': {
      const slot = this.frame.slots[s.slot];
      if (s.mode === 'var' && slot.init) {
        slot.declare(slot.cur, this.bar);
        return slot.cur;
      }
      let v = this.expr(s.init);
      if (this.version >= 6 && s.type === 'bool' && v === null) v = false;
      slot.declare(v, this.bar);
      return v;
    }
    case 'TupleDecl': {
      const v = this.expr(s.init);
      if (!Array.isArray(v) || v.length !== s.names.length) {
        raise('runtime', 'Expected ' + s.names.length + ' values from the right-hand side, got ' + (Array.isArray(v) ? v.length : 1), s);
      }
      for (let i = 0; i < s.slots.length; i++) this.frame.slots[s.slots[i]].declare(v[i], this.bar);
      return null;
    }
    case 'Assign': {
      const v = this.expr(s.value);
      const slot = this.slotOf(s.ref);
      slot.cur = s.op === ':=' ? v : binaryOp(s.op.charAt(0), slot.cur, v, this.version, false);
      return slot.cur;
    }
    case 'ExprStmt': return this.expr(s.expr);
    case 'FuncDef': return null;
    case 'Break': this.ctl = 1; return null;
    case 'Continue': this.ctl = 2; return null;
    default: raise('runtime', 'Unknown statement', s);
  }
};

E.tick = function (node) {
  if (this.nodes > this.limits.maxNodesPerBar) {
    raise('limit', 'Run stopped: more than ' + grouped(this.limits.maxNodesPerBar) + ' evaluation steps on bar ' + this.bar, node,
      'Reduce loop sizes or nesting');
  }
  if ((this.nodes & 1023) === 0 && now() > this.deadline) this.wallError(node);
};

E.expr = function (e) {
  // The step count, inline: this runs for every node.
  if (++this.nodes > this.maxNodes || (this.nodes & 1023) === 0) this.tick(e);
  switch (e.kind) {
    case 'Num': case 'Str': case 'Bool': return e.value;
    case 'Na': return null;
    case 'Color': {
      let c = this.colors.get(e);
      if (!c) {
        c = colorFromHex(e.hex);
        this.colors.set(e, c);
      }
      return c;
    }
    case 'Ident': {
      const r = e.ref;
      if (!r) raise('runtime', "Unresolved identifier '" + e.name + "'", e);
      if (r.builtin) return builtinVarValue(this, r.builtin, 0);
      if (r.constant) return r.value;
      return this.slotOf(r).cur;
    }
    case 'Unary': return unaryOp(e.op, this.expr(e.operand), this.version);
    case 'Binary': return this.binary(e);
    case 'Ternary': return truthy(this.expr(e.cond)) ? this.expr(e.a) : this.expr(e.b);
    case 'Tuple': {
      const out = [];
      for (let i = 0; i < e.items.length; i++) out.push(this.expr(e.items[i]));
      return out;
    }
    case 'Index': return this.index(e);
    case 'Call': return this.call(e);
    case 'If': {
      if (truthy(this.expr(e.cond))) return this.execBlock(e.then);
      return e.else ? this.execBlock(e.else) : null;
    }
    case 'Switch': return this.switchExpr(e);
    case 'For': return this.forExpr(e);
    case 'While': return this.whileExpr(e);
    default: raise('runtime', 'Unknown expression', e);
  }
};

E.binary = function (e) {
  const op = e.op;
  if (op === 'and' || op === 'or') {
    const l = truthy(this.expr(e.left));
    if (this.version >= 6) {
      if (op === 'and' && !l) return false;
      if (op === 'or' && l) return true;
      return truthy(this.expr(e.right));
    }
    const r = truthy(this.expr(e.right));
    return op === 'and' ? l && r : l || r;
  }
  const a = this.expr(e.left);
  const b = this.expr(e.right);
  return binaryOp(op, a, b, this.version, !!e.intDiv);
};

E.index = function (e) {
  const off = this.expr(e.offset);
  const t = e.target;
  const direct = t.kind === 'Ident' && t.ref && !t.ref.constant;
  let value = null;
  if (!direct) value = this.expr(t);
  const n0 = toNum(off);
  if (n0 === null) return null;
  const n = Math.trunc(n0);
  if (n < 0) raise('runtime', 'History offset must not be negative (got ' + numText(n0) + ')', e.offset);
  if (direct) {
    if (t.ref.builtin) return builtinVarValue(this, t.ref.builtin, n);
    return this.slotOf(t.ref).read(n);
  }
  const slot = this.frame.slots[e.hidden];
  slot.declare(value, this.bar);
  return slot.read(n);
};

E.switchExpr = function (e) {
  const hasSubject = !!e.subject;
  const s = hasSubject ? this.expr(e.subject) : null;
  for (let i = 0; i < e.cases.length; i++) {
    const c = e.cases[i];
    let take;
    if (!c.match) take = true;
    else if (hasSubject) {
      const m = this.expr(c.match);
      take = compare('==', s, m, 6) === true;
    } else take = truthy(this.expr(c.match));
    if (take) return this.execBlock(c.body);
  }
  return null;
};

E.loopLimit = function (e) {
  raise('limit', 'Run stopped: a loop ran more than ' + grouped(this.limits.maxLoopIterations) + ' iterations on bar ' + this.bar, e);
};

E.forExpr = function (e) {
  const from = toNum(this.expr(e.from));
  const to = toNum(this.expr(e.to));
  const step = e.step ? toNum(this.expr(e.step)) : 1;
  if (from === null || to === null || step === null) return null;
  if (step === 0) raise('runtime', 'for loop step must not be 0', e.step);
  const mag = Math.abs(step);
  const up = from <= to;
  const slot = this.frame.slots[e.slot];
  let val = null;
  let count = 0;
  for (let c = from; up ? c <= to : c >= to; c = up ? c + mag : c - mag) {
    count++;
    if (count > this.limits.maxLoopIterations) this.loopLimit(e);
    slot.declare(c, this.bar);
    const v = this.execBlock(e.body);
    if (this.ctl === 1) {
      this.ctl = 0;
      val = null;
      break;
    }
    if (this.ctl === 2) {
      this.ctl = 0;
      val = null;
    } else val = v;
  }
  return val;
};

E.whileExpr = function (e) {
  let val = null;
  let count = 0;
  while (truthy(this.expr(e.cond))) {
    count++;
    if (count > this.limits.maxLoopIterations) this.loopLimit(e);
    const v = this.execBlock(e.body);
    if (this.ctl === 1) {
      this.ctl = 0;
      val = null;
      break;
    }
    if (this.ctl === 2) {
      this.ctl = 0;
      val = null;
    } else val = v;
  }
  return val;
};

E.inputValue = function (i) {
  const inp = this.inputInfo[i];
  if (inp.kind === 'source') return builtinVarValue(this, this.inputs[i], 0);
  return this.inputs[i];
};

E.call = function (e) {
  if (e.decl) return null;
  if (e.input !== undefined) return this.inputValue(e.input);
  if (e.user !== undefined) return this.callUser(e);
  const d = e.def;
  if (!d) raise('runtime', "Unresolved call '" + e.callee + "'", e);
  const bound = e.bound;
  const n = d.variadic ? Math.max(bound.length, d.params.length) : d.params.length;
  const args = new Array(n);
  for (let i = 0; i < n; i++) {
    const a = bound[i];
    if (a) args[i] = this.expr(a);
    else {
      const p = d.params[i];
      if (p && p.src) args[i] = builtinVarValue(this, p.src, 0);
      else if (p && p.def !== undefined) args[i] = p.def;
      else args[i] = null;
    }
  }
  if (d.variadic && bound.length < args.length) args.length = bound.length;
  this.curInst = this.frame;
  this.curSite = e.site;
  this.curNode = e;
  return d.fn(this, args);
};

E.callUser = function (e) {
  const fn = this.script.funcs[e.user];
  const params = fn.def.params;
  const args = new Array(params.length);
  for (let i = 0; i < params.length; i++) {
    const a = e.bound[i];
    if (a) args[i] = this.expr(a);
    else if (params[i].def) args[i] = this.expr(params[i].def);
    else args[i] = null;
  }
  const caller = this.frame;
  let f = caller.sites.get(e.site);
  if (f === undefined) {
    f = new Frame(fn.depths);
    caller.sites.set(e.site, f);
  }
  for (let i = 0; i < params.length; i++) f.slots[i].declare(args[i], this.bar);
  this.frame = f;
  let v;
  try {
    v = this.execBlock(fn.def.body);
  } finally {
    this.frame = caller;
  }
  this.ctl = 0;
  return v;
};

function overlay(base, extra) {
  const o = {};
  for (const k in base) o[k] = base[k];
  if (extra) for (const k in extra) if (extra[k] !== undefined) o[k] = extra[k];
  return o;
}

export function runScript(script, bars, options) {
  const opts = options || {};
  const started = now();
  try {
    const limits = overlay(DEFAULT_LIMITS, opts.limits);
    if (bars.length > limits.maxBars) {
      raise('limit', 'Too many bars: ' + grouped(bars.length) + ' (limit ' + grouped(limits.maxBars) + ')', { line: 1, col: 1 });
    }
    const clean = new Array(bars.length);
    for (let i = 0; i < bars.length; i++) {
      const b = bars[i];
      const ok = b && typeof b === 'object' && [b.t, b.o, b.h, b.l, b.c, b.v].every(function (x) { return typeof x === 'number' && Number.isFinite(x); });
      if (!ok) raise('runtime', 'Bar ' + i + ' has a missing or non-finite value', { line: 1, col: 1 });
      clean[i] = { t: b.t, o: b.o, h: b.h, l: b.l, c: b.c, v: b.v };
    }
    const given = opts.host || {};
    const host = {
      ticker: typeof given.ticker === 'string' ? given.ticker : '',
      mintick: typeof given.mintick === 'number' ? given.mintick : 0.01,
      intervalMs: typeof given.intervalMs === 'number' ? given.intervalMs : (clean.length >= 2 ? clean[1].t - clean[0].t : 60000),
      barIndexBase: typeof given.barIndexBase === 'number' ? given.barIndexBase : 0,
    };
    host.timeframe = typeof given.timeframe === 'string' ? given.timeframe : timeframeString(host.intervalMs);
    const inputs = resolveInputs(script.inputs, opts.inputs, host.timeframe, function (kind, msg, pos) { raise(kind, msg, pos); });
    const ev = new Evaluator(script, clean, host, limits, inputs, typeof opts.seed === 'number' ? opts.seed : 1);
    ev.runBars();
    return {
      ok: true, meta: script.meta, inputs: script.inputs, outputs: ev.outputs, warnings: script.warnings,
      stats: { bars: clean.length, ms: now() - started, nodes: ev.totalNodes },
    };
  } catch (e) {
    return { ok: false, errors: [toErrorRecord(e)], warnings: script.warnings || [] };
  }
}

export function barIndexBaseOf(req) {
  const iv = req.intervalMs;
  if (typeof iv === 'number' && iv !== 0 && Array.isArray(req.bars) && req.bars.length > 0 && req.bars[0] &&
      typeof req.bars[0].t === 'number') {
    return Math.floor(req.bars[0].t / iv);
  }
  return 0;
}

export function runRequest(text) {
  let req;
  try {
    req = JSON.parse(text);
    if (!req || typeof req !== 'object' || Array.isArray(req)) throw new Error('run request must be a JSON object');
    if (typeof req.source !== 'string') throw new Error('run request needs a source text');
    if (!Array.isArray(req.bars)) throw new Error('run request needs a bars array');
  } catch (e) {
    return { request: null, result: { ok: false, errors: [toErrorRecord(e)], warnings: [] } };
  }
  const compiled = compileScript(req.source);
  if (!compiled.ok) return { request: req, result: compiled };
  const host = { ticker: typeof req.symbol === 'string' ? req.symbol : '', barIndexBase: barIndexBaseOf(req) };
  if (typeof req.intervalMs === 'number') host.intervalMs = req.intervalMs;
  const limits = {};
  if (typeof req.wallMs === 'number') limits.maxWallMs = req.wallMs;
  const result = runScript(compiled.script, req.bars, { inputs: req.inputs, limits: limits, host: host, seed: 1 });
  return { request: req, result: result };
}

export { valuesEqual };
