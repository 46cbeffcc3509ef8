// Evaluator: runs a compiled script once per bar with series history and call-site memory.
import { raise, toErrorRecord, grouped, numText } from './errors.mjs';
import { compileScript } from './checker.mjs';
import { toNum, truthy, binaryOp, unaryOp, compare, arith, colorFromHex, valuesEqual } from './values.mjs';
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
  // With no history read (depth 0) past values are never looked at, so none are kept.
  if (this.ep !== -1 && this.ep !== bar && this.depth !== 0) {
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

// Call-site memory (built-in state, user-call frames) is kept by call-site number.
function Frame(depths, siteCount) {
  this.slots = depths.map(function (d) { return new Slot(d); });
  this.sites = [];
  for (let i = 0; i < siteCount; ++i) this.sites.push(undefined);
}

export function timeframeString(ms) {
  const m = Math.round(ms / 60000);
  if (!(m > 0)) return '';
  if (m % 10080 === 0) return m / 10080 + 'W';
  if (m % 1440 === 0) return m / 1440 + 'D';
  return String(m);
}

function Evaluator(script, bars, host, limits, inputs, seed, plotValues) {
  this.script = script;
  this.version = script.meta.version;
  this.bars = bars;
  this.host = host;
  this.limits = limits;
  this.bar = 0;
  this.siteCount = script.program.siteCount | 0;
  this.global = new Frame(script.globalDepths, this.siteCount);
  this.frame = this.global;
  this.inputs = inputs;
  this.inputInfo = script.inputs;
  this.outputs = [];
  this.taCache = Object.create(null);
  this.rng = new Mulberry32(seed);
  // curInst and curNode follow from curSite (see below), so a call sets only the site.
  this.curSite = -1;
  this.siteNodes = [];
  this.nodes = 0;
  this.totalNodes = 0;
  this.deadline = 0;
  this.ctl = 0;
  this.maxNodes = limits.maxNodesPerBar;
  this.userBodies = [];
  compilingSites = this.siteNodes;
  dropPlotValues = !plotValues;
  this.body = compileBlock(script.program.body, this.version, true);
  compilingSites = null;
  dropPlotValues = false;
}

const E = Evaluator.prototype;

// Services for the built-ins.
// A built-in runs in the frame it was called from, and nothing changes the frame while it runs,
// so the current instance is the current frame; the current call node is that of the site.
const FIRST_NODE = { line: 1, col: 1 };
Object.defineProperty(E, 'curInst', { get: function () { return this.frame; } });
Object.defineProperty(E, 'curNode', {
  get: function () {
    const n = this.curSite >= 0 ? this.siteNodes[this.curSite] : undefined;
    return n === undefined ? FIRST_NODE : n;
  },
});

E.state = function (factory) {
  let m = this.frame.sites[this.curSite];
  if (m === undefined) {
    m = factory();
    this.frame.sites[this.curSite] = m;
  }
  return m;
};
// The current call site's memory, undefined before remember().
E.memory = function () { return this.frame.sites[this.curSite]; };
E.remember = function (m) {
  this.frame.sites[this.curSite] = m;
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

// The running bar loop's step count, step limit and global slots. This engine reads and writes a
// plain variable far faster than a property, and these are touched at every node; only one bar
// loop runs at a time, and `nodes` is brought up to date wherever it is read.
// Each step checks the count against stepMark, the next count at which tick() has work: the first
// past the limit or the next multiple of 1024, whichever comes first.
let stepCount = 0;
let stepLimit = 0;
let stepMark = 0;
let limitMark = 0;
function nextStepMark() {
  const wall = stepCount - (stepCount % 1024) + 1024;
  return wall < limitMark ? wall : limitMark;
}
let globalSlots = null;
// The running loop's bars and bar index (the same as the evaluator's bars and bar).
let barList = [];
let barNow = 0;
// The site-to-call-node table of the evaluator whose closures are being made.
let compilingSites = null;
// Whether the program being made keeps no plot values (nobody reads them), so a plot statement
// evaluates its arguments, step by step as ever, and records nothing.
let dropPlotValues = false;
function noValue() { return null; }
const isArray = Array.isArray;

E.runBars = function () {
  const body = this.body;
  this.deadline = now() + this.limits.maxWallMs;
  stepLimit = this.maxNodes;
  // The first whole count above the limit (none for a limit that is not a number).
  limitMark = Math.floor(stepLimit) + 1;
  if (limitMark !== limitMark) limitMark = Infinity;
  globalSlots = this.global.slots;
  barList = this.bars;
  // Every bar starts at step 0, so at the same first mark.
  stepCount = 0;
  var firstMark = nextStepMark();
  var n = body.length;
  var count = this.bars.length;
  var global = this.global;
  var deadline = this.deadline;
  for (var i = 0; i < count; ++i) {
    this.bar = i;
    barNow = i;
    stepCount = 0;
    stepMark = firstMark;
    this.frame = global;
    // runBlock(), inline.
    for (var k = 0; k < n; ++k) {
      body[k](this);
      if (this.ctl !== 0) break;
    }
    this.ctl = 0;
    this.nodes = stepCount;
    this.totalNodes += stepCount;
    if (Date.now() > deadline) this.wallError({ line: 1, col: 1 });
  }
  globalSlots = null;
  barList = [];
};

E.slotOf = function (ref) { return (ref.global ? this.global : this.frame).slots[ref.slot]; };

E.tick = function (node) {
  this.nodes = stepCount;
  if (this.nodes > this.limits.maxNodesPerBar) {
    raise('limit', 'Run stopped: more than ' + grouped(this.limits.maxNodesPerBar) + ' evaluation steps on bar ' + this.bar, node,
      'Reduce loop sizes or nesting');
  }
  if ((this.nodes & 1023) === 0 && now() > this.deadline) this.wallError(node);
  stepMark = nextStepMark();
};

E.loopLimit = function (e) {
  raise('limit', 'Run stopped: a loop ran more than ' + grouped(this.limits.maxLoopIterations) + ' iterations on bar ' + this.bar, e);
};

E.inputValue = function (i) {
  const inp = this.inputInfo[i];
  if (inp.kind === 'source') return builtinVarValue(this, this.inputs[i], 0);
  return this.inputs[i];
};

// A user function's body, compiled on its first call (a body may call functions defined after it).
E.userBody = function (id) {
  let b = this.userBodies[id];
  if (b === undefined) {
    const outer = compilingSites;
    compilingSites = this.siteNodes;
    const def = this.script.funcs[id].def;
    const defaults = new Array(def.params.length);
    for (let i = 0; i < def.params.length; ++i) defaults[i] = def.params[i].def ? compileExpr(def.params[i].def, this.version) : null;
    b = { body: compileBlock(def.body, this.version), defaults: defaults };
    compilingSites = outer;
    this.userBodies[id] = b;
  }
  return b;
};

// The tree is turned into closures once per run, so each bar runs without re-reading node kinds,
// operators or bindings. Every expression closure counts one evaluation step first, as the tree
// walk did, so step limits trip at the same node.

// The hottest loops use var: the engine checks a let binding on every access.
function runBlock(ev, stmts) {
  var val = null;
  var n = stmts.length;
  for (var i = 0; i < n; ++i) {
    val = stmts[i](ev);
    if (ev.ctl !== 0) break;
  }
  return val;
}

// `top`: the program's own statements, whose values nobody reads.
function compileBlock(stmts, version, top) {
  const out = new Array(stmts.length);
  for (let i = 0; i < stmts.length; ++i) out[i] = compileStmt(stmts[i], version, !!top);
  return top ? mergeStepRuns(out) : out;
}

// Program statements that only count steps (plots nobody reads), one after another, become one
// statement that counts them all: the same steps at the same nodes, in one call.
function mergeStepRuns(stmts) {
  const out = [];
  for (let i = 0; i < stmts.length; ++i) {
    const f = stmts[i];
    const prev = out.length > 0 ? out[out.length - 1] : null;
    if (f.stepNodes !== undefined && prev !== null && prev.stepNodes !== undefined) {
      out[out.length - 1] = stepsRun(prev.stepNodes.concat(f.stepNodes));
    } else out.push(f);
  }
  return out;
}
function stepsRun(nodes) {
  const c = nodes.length;
  const f = function (ev) {
    // No step reaches the mark: nothing for tick() to do at any of them.
    if (stepCount + c < stepMark) {
      stepCount += c;
      return null;
    }
    for (var j = 0; j < c; ++j) if (++stepCount >= stepMark) ev.tick(nodes[j]);
    return null;
  };
  f.stepNodes = nodes;
  return f;
}

function frameSlot(ref) {
  const k = ref.slot;
  if (ref.global) return function () { return globalSlots[k]; };
  return function (ev) { return ev.frame.slots[k]; };
}

function compileStmt(s, version, top) {
  switch (s.kind) {
    case 'VarDecl': {
      const k = s.slot;
      const init = compileExpr(s.init, version);
      const isVar = s.mode === 'var';
      const boolNa = version >= 6 && s.type === 'bool';
      return function (ev) {
        // A program statement runs in the global frame.
        var slot = top ? globalSlots[k] : ev.frame.slots[k];
        if (isVar && slot.init) {
          slot.declare(slot.cur, ev.bar);
          return slot.cur;
        }
        var v = init(ev);
        if (boolNa && v === null) v = false;
        if (slot.depth === 0) {
          // declare() for a slot without history.
          slot.cur = v;
          slot.ep = ev.bar;
          slot.init = true;
        } else slot.declare(v, ev.bar);
        return v;
      };
    }
    case 'TupleDecl': {
      const c = s.init;
      // A built-in that can fill one list kept for this statement, read at once below.
      const into = c.kind === 'Call' && c.def && c.def.tupleInto && !c.decl && c.input === undefined && c.user === undefined;
      const init = into ? compileCall(c, version, c.def.tupleInto([null, null, null])) : compileExpr(c, version);
      const count = s.names.length;
      const slots = s.slots;
      const n = slots.length;
      return function (ev) {
        var v = init(ev);
        // A built-in's own filled list needs no check.
        if (!into && (!isArray(v) || v.length !== count)) {
          raise('runtime', 'Expected ' + count + ' values from the right-hand side, got ' + (isArray(v) ? v.length : 1), s);
        }
        var fs = ev.frame.slots;
        var bar = ev.bar;
        for (var i = 0; i < n; ++i) {
          var slot = fs[slots[i]];
          if (slot.depth === 0) {
            // declare() for a slot without history.
            slot.cur = v[i];
            slot.ep = bar;
            slot.init = true;
          } else slot.declare(v[i], bar);
        }
        return null;
      };
    }
    case 'Assign': {
      const value = compileExpr(s.value, version);
      const slotOf = frameSlot(s.ref);
      if (s.op === ':=') {
        return function (ev) {
          const v = value(ev);
          const slot = slotOf(ev);
          slot.cur = v;
          return v;
        };
      }
      const op = s.op.charAt(0);
      return function (ev) {
        const v = value(ev);
        const slot = slotOf(ev);
        slot.cur = binaryOp(op, slot.cur, v, version, false);
        return slot.cur;
      };
    }
    case 'ExprStmt':
      // A built-in may have a cheaper form for when its value is not used.
      if (top && s.expr.kind === 'Call' && s.expr.def && s.expr.def.whenUnused &&
          !s.expr.decl && s.expr.input === undefined && s.expr.user === undefined) {
        return compileCall(s.expr, version, dropPlotValues && s.expr.def.plotValuesOnly ? noValue : s.expr.def.whenUnused);
      }
      return compileExpr(s.expr, version);
    case 'FuncDef': return function () { return null; };
    case 'Break': return function (ev) { ev.ctl = 1; return null; };
    case 'Continue': return function (ev) { ev.ctl = 2; return null; };
    default: return function () { raise('runtime', 'Unknown statement', s); };
  }
}

// The value of a built-in variable on the current bar, as builtinVarValue gives it for offset 0.
function barSource(name) {
  switch (name) {
    case 'open': return function () { const j = barNow; return j >= 0 && j < barList.length ? barList[j].o : null; };
    case 'high': return function () { const j = barNow; return j >= 0 && j < barList.length ? barList[j].h : null; };
    case 'low': return function () { const j = barNow; return j >= 0 && j < barList.length ? barList[j].l : null; };
    case 'close': return function () { const j = barNow; return j >= 0 && j < barList.length ? barList[j].c : null; };
    case 'volume': return function () { const j = barNow; return j >= 0 && j < barList.length ? barList[j].v : null; };
    default: return function (ev) { return builtinVarValue(ev, name, 0); };
  }
}

const COMPARISONS = { '==': true, '!=': true, '<': true, '>': true, '<=': true, '>=': true };

function compileExpr(e, version) {
  switch (e.kind) {
    case 'Num': case 'Str': case 'Bool': {
      const v = e.value;
      return function (ev) {
        if (++stepCount >= stepMark) ev.tick(e);
        return v;
      };
    }
    case 'Na':
      return function (ev) {
        if (++stepCount >= stepMark) ev.tick(e);
        return null;
      };
    case 'Color': {
      // One colour object per literal and run.
      let c = null;
      return function (ev) {
        if (++stepCount >= stepMark) ev.tick(e);
        if (c === null) c = colorFromHex(e.hex);
        return c;
      };
    }
    case 'Ident': return compileIdent(e);
    case 'Unary': {
      const operand = compileExpr(e.operand, version);
      const op = e.op;
      return function (ev) {
        if (++stepCount >= stepMark) ev.tick(e);
        return unaryOp(op, operand(ev), version);
      };
    }
    case 'Binary': return compileBinary(e, version);
    case 'Ternary': {
      const cond = compileExpr(e.cond, version);
      const a = compileExpr(e.a, version);
      const b = compileExpr(e.b, version);
      return function (ev) {
        if (++stepCount >= stepMark) ev.tick(e);
        return truthy(cond(ev)) ? a(ev) : b(ev);
      };
    }
    case 'Tuple': {
      const items = e.items.map(function (x) { return compileExpr(x, version); });
      return function (ev) {
        if (++stepCount >= stepMark) ev.tick(e);
        const out = [];
        for (let i = 0; i < items.length; ++i) out.push(items[i](ev));
        return out;
      };
    }
    case 'Index': return compileIndex(e, version);
    case 'Call': return compileCall(e, version);
    case 'If': {
      const cond = compileExpr(e.cond, version);
      const then = compileBlock(e.then, version);
      const other = e.else ? compileBlock(e.else, version) : null;
      return function (ev) {
        if (++stepCount >= stepMark) ev.tick(e);
        if (truthy(cond(ev))) return runBlock(ev, then);
        return other ? runBlock(ev, other) : null;
      };
    }
    case 'Switch': return compileSwitch(e, version);
    case 'For': return compileFor(e, version);
    case 'While': return compileWhile(e, version);
    default:
      return function (ev) {
        if (++stepCount >= stepMark) ev.tick(e);
        raise('runtime', 'Unknown expression', e);
      };
  }
}

function compileIdent(e) {
  const r = e.ref;
  if (!r) {
    return function (ev) {
      if (++stepCount >= stepMark) ev.tick(e);
      raise('runtime', "Unresolved identifier '" + e.name + "'", e);
    };
  }
  if (r.builtin) {
    const read = barSource(r.builtin);
    return function (ev) {
      if (++stepCount >= stepMark) ev.tick(e);
      return read(ev);
    };
  }
  if (r.constant) {
    const v = r.value;
    return function (ev) {
      if (++stepCount >= stepMark) ev.tick(e);
      return v;
    };
  }
  const k = r.slot;
  if (r.global) {
    return function (ev) {
      if (++stepCount >= stepMark) ev.tick(e);
      return globalSlots[k].cur;
    };
  }
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    return ev.frame.slots[k].cur;
  };
}

function compileBinary(e, version) {
  const op = e.op;
  const left = compileExpr(e.left, version);
  const right = compileExpr(e.right, version);
  if (op === 'and' || op === 'or') {
    const isAnd = op === 'and';
    if (version >= 6) {
      // truthy() of a bool is the bool itself.
      return function (ev) {
        if (++stepCount >= stepMark) ev.tick(e);
        var l = left(ev);
        if (l !== true && l !== false) l = truthy(l);
        if (isAnd ? !l : l) return l;
        var r = right(ev);
        return r === true || r === false ? r : truthy(r);
      };
    }
    return function (ev) {
      if (++stepCount >= stepMark) ev.tick(e);
      var l = truthy(left(ev));
      var r = truthy(right(ev));
      return isAnd ? l && r : l || r;
    };
  }
  // Two finite numbers take the short way; everything else goes through compare() and arith().
  // Number literals and global variables as operands are read in place, with their step.
  if (op === '<' || op === '>' || op === '<=' || op === '>=') {
    const rel = op === '<' ? 0 : op === '>' ? 1 : op === '<=' ? 2 : 3;
    const lk = operandKind(e.left);
    const lv = operandValue(e.left);
    const ln = e.left;
    const rk = operandKind(e.right);
    const rv = operandValue(e.right);
    const rn = e.right;
    return function (ev) {
      if (++stepCount >= stepMark) ev.tick(e);
      var a;
      if (lk === ARG_CLOSURE) a = left(ev);
      else {
        if (++stepCount >= stepMark) ev.tick(ln);
        a = lk === ARG_LITERAL ? lv : globalSlots[lv].cur;
      }
      var b;
      if (rk === ARG_CLOSURE) b = right(ev);
      else {
        if (++stepCount >= stepMark) ev.tick(rn);
        b = rk === ARG_LITERAL ? rv : globalSlots[rv].cur;
      }
      if (typeof a === 'number' && typeof b === 'number' && a - a === 0 && b - b === 0) {
        return rel === 0 ? a < b : rel === 1 ? a > b : rel === 2 ? a <= b : a >= b;
      }
      return compare(op, a, b, version);
    };
  }
  if (COMPARISONS[op] === true) {
    return function (ev) {
      if (++stepCount >= stepMark) ev.tick(e);
      return compare(op, left(ev), right(ev), version);
    };
  }
  if (op === '+' || op === '-' || op === '*') {
    const ar = op === '+' ? 0 : op === '-' ? 1 : 2;
    const lk = operandKind(e.left);
    const lv = operandValue(e.left);
    const ln = e.left;
    const rk = operandKind(e.right);
    const rv = operandValue(e.right);
    const rn = e.right;
    return function (ev) {
      if (++stepCount >= stepMark) ev.tick(e);
      var a;
      if (lk === ARG_CLOSURE) a = left(ev);
      else {
        if (++stepCount >= stepMark) ev.tick(ln);
        a = lk === ARG_LITERAL ? lv : globalSlots[lv].cur;
      }
      var b;
      if (rk === ARG_CLOSURE) b = right(ev);
      else {
        if (++stepCount >= stepMark) ev.tick(rn);
        b = rk === ARG_LITERAL ? rv : globalSlots[rv].cur;
      }
      if (typeof a === 'number' && typeof b === 'number' && a - a === 0 && b - b === 0) {
        var r = ar === 0 ? a + b : ar === 1 ? a - b : a * b;
        return r - r === 0 ? r : null;
      }
      return arith(op, a, b, false);
    };
  }
  const intDiv = !!e.intDiv;
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    return arith(op, left(ev), right(ev), intDiv);
  };
}

// How an operand can be read without its closure: a number literal, a global variable, or not.
function operandKind(x) {
  if (x.kind === 'Num') return ARG_LITERAL;
  if (x.kind === 'Ident' && x.ref && !x.ref.builtin && !x.ref.constant && x.ref.global) return ARG_GLOBAL;
  return ARG_CLOSURE;
}
function operandValue(x) {
  if (x.kind === 'Num') return x.value;
  if (x.kind === 'Ident' && x.ref && x.ref.global) return x.ref.slot;
  return null;
}

function compileIndex(e, version) {
  const offset = compileExpr(e.offset, version);
  const t = e.target;
  const direct = t.kind === 'Ident' && t.ref && !t.ref.constant;
  if (direct) {
    const ref = t.ref;
    const name = ref.builtin;
    const k = ref.slot;
    const global = !!ref.global;
    return function (ev) {
      if (++stepCount >= stepMark) ev.tick(e);
      const n0 = toNum(offset(ev));
      if (n0 === null) return null;
      const n = Math.trunc(n0);
      if (n < 0) raise('runtime', 'History offset must not be negative (got ' + numText(n0) + ')', e.offset);
      if (name) return builtinVarValue(ev, name, n);
      return (global ? ev.global : ev.frame).slots[k].read(n);
    };
  }
  const target = compileExpr(t, version);
  const hidden = e.hidden;
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    const off = offset(ev);
    const value = target(ev);
    const n0 = toNum(off);
    if (n0 === null) return null;
    const n = Math.trunc(n0);
    if (n < 0) raise('runtime', 'History offset must not be negative (got ' + numText(n0) + ')', e.offset);
    const slot = ev.frame.slots[hidden];
    slot.declare(value, ev.bar);
    return slot.read(n);
  };
}

function compileSwitch(e, version) {
  const subject = e.subject ? compileExpr(e.subject, version) : null;
  const cases = e.cases.map(function (c) {
    return { match: c.match ? compileExpr(c.match, version) : null, body: compileBlock(c.body, version) };
  });
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    const s = subject ? subject(ev) : null;
    for (let i = 0; i < cases.length; ++i) {
      const c = cases[i];
      let take;
      if (!c.match) take = true;
      else if (subject) take = compare('==', s, c.match(ev), 6) === true;
      else take = truthy(c.match(ev));
      if (take) return runBlock(ev, c.body);
    }
    return null;
  };
}

function compileFor(e, version) {
  const fromX = compileExpr(e.from, version);
  const toX = compileExpr(e.to, version);
  const stepX = e.step ? compileExpr(e.step, version) : null;
  const body = compileBlock(e.body, version);
  const k = e.slot;
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    const from = toNum(fromX(ev));
    const to = toNum(toX(ev));
    const step = stepX ? toNum(stepX(ev)) : 1;
    if (from === null || to === null || step === null) return null;
    if (step === 0) raise('runtime', 'for loop step must not be 0', e.step);
    const mag = Math.abs(step);
    const up = from <= to;
    const slot = ev.frame.slots[k];
    const max = ev.limits.maxLoopIterations;
    let val = null;
    let count = 0;
    for (let c = from; up ? c <= to : c >= to; c = up ? c + mag : c - mag) {
      ++count;
      if (count > max) ev.loopLimit(e);
      slot.declare(c, ev.bar);
      const v = runBlock(ev, body);
      if (ev.ctl === 1) {
        ev.ctl = 0;
        val = null;
        break;
      }
      if (ev.ctl === 2) {
        ev.ctl = 0;
        val = null;
      } else val = v;
    }
    return val;
  };
}

function compileWhile(e, version) {
  const cond = compileExpr(e.cond, version);
  const body = compileBlock(e.body, version);
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    const max = ev.limits.maxLoopIterations;
    let val = null;
    let count = 0;
    while (truthy(cond(ev))) {
      ++count;
      if (count > max) ev.loopLimit(e);
      const v = runBlock(ev, body);
      if (ev.ctl === 1) {
        ev.ctl = 0;
        val = null;
        break;
      }
      if (ev.ctl === 2) {
        ev.ctl = 0;
        val = null;
      } else val = v;
    }
    return val;
  };
}

function compileCall(e, version, unusedFn) {
  if (e.decl) {
    return function (ev) {
      if (++stepCount >= stepMark) ev.tick(e);
      return null;
    };
  }
  if (e.input !== undefined) {
    const idx = e.input;
    return function (ev) {
      if (++stepCount >= stepMark) ev.tick(e);
      return ev.inputValue(idx);
    };
  }
  if (e.user !== undefined) return compileUserCall(e, version);
  const d = e.def;
  if (!d) {
    return function (ev) {
      if (++stepCount >= stepMark) ev.tick(e);
      raise('runtime', "Unresolved call '" + e.callee + "'", e);
    };
  }
  const bound = e.bound;
  // A variadic call passes exactly its bound arguments; a fixed one every parameter.
  const n = d.variadic ? bound.length : d.params.length;
  // Each call starts from a copy of the constant defaults and fills in the rest in order. Literal
  // and global-variable arguments are read in place, counting their step as their closures would.
  const base = new Array(n);
  const pos = [];
  const kinds = [];
  const fns = [];
  const vals = [];
  const nodes = [];
  for (let i = 0; i < n; ++i) {
    base[i] = null;
    const a = bound[i];
    if (a) {
      const r = a.kind === 'Ident' ? a.ref : null;
      pos.push(i);
      nodes.push(a);
      if (a.kind === 'Num' || a.kind === 'Str' || a.kind === 'Bool' || a.kind === 'Na' || (r && r.constant)) {
        kinds.push(ARG_LITERAL);
        vals.push(a.kind === 'Na' ? null : r ? r.value : a.value);
        fns.push(null);
        // In place from the start; a call then only counts its step.
        base[i] = vals[vals.length - 1];
      } else if (r && !r.builtin && r.global) {
        kinds.push(ARG_GLOBAL);
        vals.push(r.slot);
        fns.push(null);
      } else if (r && r.builtin && BAR_FIELDS[r.builtin] !== undefined) {
        kinds.push(ARG_BAR);
        vals.push(BAR_FIELDS[r.builtin]);
        fns.push(null);
      } else if (r && r.builtin) {
        kinds.push(ARG_BUILTIN);
        vals.push(null);
        fns.push(barSource(r.builtin));
      } else {
        kinds.push(ARG_CLOSURE);
        vals.push(null);
        fns.push(compileExpr(a, version));
      }
    } else {
      const p = d.params[i];
      if (p && p.src) {
        // A built-in source default: a read, not an evaluation step.
        const f = BAR_FIELDS[p.src];
        pos.push(i);
        nodes.push(null);
        kinds.push(f !== undefined ? ARG_BAR_DEFAULT : ARG_CLOSURE);
        vals.push(f !== undefined ? f : null);
        fns.push(f !== undefined ? null : barSource(p.src));
      } else if (p && p.def !== undefined) base[i] = p.def;
    }
  }
  const m = pos.length;
  const fn = unusedFn || d.fn;
  const site = e.site;
  if (compilingSites !== null) compilingSites[site] = e;
  // Built-ins only read their argument list during the call, so a call site reuses one list. A
  // site cannot re-enter itself (no recursion), but a fresh list keeps that safe all the same.
  const shared = base.slice();
  let busy = false;
  if (fn === noValue && kinds.every(readsInPlace)) return stepsOnlyCall(e, kinds, nodes);
  if (m === 3 && kinds[0] === ARG_BAR && kinds[1] === ARG_LITERAL && kinds[2] === ARG_LITERAL) {
    return barLiteralCall(e, fn, site, base, shared, pos[0], vals[0], nodes[0], nodes[1], nodes[2]);
  }
  if (m <= 2) return fewArgsCall(e, fn, site, base, shared, pos, kinds, fns, vals, nodes);
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    const args = busy ? base.slice() : shared;
    busy = true;
    for (var j = 0; j < m; ++j) {
      var k = kinds[j];
      if (k === ARG_CLOSURE) {
        args[pos[j]] = fns[j](ev);
        continue;
      }
      if (k !== ARG_BAR_DEFAULT && (++stepCount >= stepMark)) ev.tick(nodes[j]);
      if (k === ARG_LITERAL) args[pos[j]] = vals[j];
      else if (k === ARG_GLOBAL) args[pos[j]] = globalSlots[vals[j]].cur;
      else if (k === ARG_BUILTIN) args[pos[j]] = fns[j](ev);
      else {
        // open, high, low, close or volume of the current bar, as builtinVarValue reads them.
        var i = barNow;
        if (i >= 0 && i < barList.length) {
          var b = barList[i];
          var f = vals[j];
          args[pos[j]] = f === 3 ? b.c : f === 0 ? b.o : f === 1 ? b.h : f === 2 ? b.l : b.v;
        } else args[pos[j]] = null;
      }
    }
    ev.curSite = site;
    const v = fn(ev, args);
    busy = false;
    return v;
  };
}

// compileCall's closure for up to two filled-in arguments, with each one's reading held in
// variables rather than looked up in the per-argument lists. The commonest shapes have closures of
// their own; literal arguments are in the lists already.
function fewArgsCall(e, fn, site, base, shared, pos, kinds, fns, vals, nodes) {
  var m = pos.length;
  if (m === 2 && kinds[0] === ARG_BAR && kinds[1] === ARG_LITERAL) return barLiteralCall(e, fn, site, base, shared, pos[0], vals[0], nodes[0], nodes[1], null);
  if (m === 2 && kinds[0] === ARG_GLOBAL && kinds[1] === ARG_GLOBAL) return globalsCall(e, fn, site, base, shared, pos, vals, nodes);
  if (m === 2 && kinds[0] === ARG_CLOSURE && kinds[1] === ARG_LITERAL) return closureLiteralCall(e, fn, site, base, shared, pos[0], fns[0], nodes[1]);
  if (m === 1 && kinds[0] === ARG_GLOBAL) return globalCall(e, fn, site, base, shared, pos[0], vals[0], nodes[0]);
  var p0 = m > 0 ? pos[0] : 0;
  var k0 = m > 0 ? kinds[0] : ARG_LITERAL;
  var f0 = m > 0 ? fns[0] : null;
  var v0 = m > 0 ? vals[0] : null;
  var n0 = m > 0 ? nodes[0] : null;
  var p1 = m > 1 ? pos[1] : 0;
  var k1 = m > 1 ? kinds[1] : ARG_LITERAL;
  var f1 = m > 1 ? fns[1] : null;
  var v1 = m > 1 ? vals[1] : null;
  var n1 = m > 1 ? nodes[1] : null;
  var busy = false;
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    var args = busy ? base.slice() : shared;
    busy = true;
    var x;
    var b;
    if (m > 0) {
      if (k0 === ARG_CLOSURE) x = f0(ev);
      else {
        if (k0 !== ARG_BAR_DEFAULT && (++stepCount >= stepMark)) ev.tick(n0);
        if (k0 === ARG_LITERAL) x = v0;
        else if (k0 === ARG_GLOBAL) x = globalSlots[v0].cur;
        else if (k0 === ARG_BUILTIN) x = f0(ev);
        else if (barNow >= 0 && barNow < barList.length) {
          b = barList[barNow];
          x = v0 === 3 ? b.c : v0 === 0 ? b.o : v0 === 1 ? b.h : v0 === 2 ? b.l : b.v;
        } else x = null;
      }
      args[p0] = x;
    }
    if (m > 1) {
      if (k1 === ARG_CLOSURE) x = f1(ev);
      else {
        if (k1 !== ARG_BAR_DEFAULT && (++stepCount >= stepMark)) ev.tick(n1);
        if (k1 === ARG_LITERAL) x = v1;
        else if (k1 === ARG_GLOBAL) x = globalSlots[v1].cur;
        else if (k1 === ARG_BUILTIN) x = f1(ev);
        else if (barNow >= 0 && barNow < barList.length) {
          b = barList[barNow];
          x = v1 === 3 ? b.c : v1 === 0 ? b.o : v1 === 1 ? b.h : v1 === 2 ? b.l : b.v;
        } else x = null;
      }
      args[p1] = x;
    }
    ev.curSite = site;
    var v = fn(ev, args);
    busy = false;
    return v;
  };
}

// A bar field, then one or two literals: ta.ema(close, 12), ta.bb(close, 20, 2).
function barLiteralCall(e, fn, site, base, shared, p0, field, n0, n1, n2) {
  var busy = false;
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    var args = busy ? base.slice() : shared;
    busy = true;
    if (++stepCount >= stepMark) ev.tick(n0);
    // open, high, low, close or volume of the current bar, as builtinVarValue reads them.
    var b = barList[barNow];
    args[p0] = b === undefined ? null : field === 3 ? b.c : field === 0 ? b.o : field === 1 ? b.h : field === 2 ? b.l : b.v;
    if (++stepCount >= stepMark) ev.tick(n1);
    if (n2 !== null && ++stepCount >= stepMark) ev.tick(n2);
    ev.curSite = site;
    var v = fn(ev, args);
    busy = false;
    return v;
  };
}

// Two global variables: ta.crossover(fast, slow).
function globalsCall(e, fn, site, base, shared, pos, vals, nodes) {
  var p0 = pos[0];
  var p1 = pos[1];
  var s0 = vals[0];
  var s1 = vals[1];
  var n0 = nodes[0];
  var n1 = nodes[1];
  var busy = false;
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    var args = busy ? base.slice() : shared;
    busy = true;
    if (++stepCount >= stepMark) ev.tick(n0);
    args[p0] = globalSlots[s0].cur;
    if (++stepCount >= stepMark) ev.tick(n1);
    args[p1] = globalSlots[s1].cur;
    ev.curSite = site;
    var v = fn(ev, args);
    busy = false;
    return v;
  };
}

// An expression, then a literal: alertcondition(cond, "title").
function closureLiteralCall(e, fn, site, base, shared, p0, f0, n1) {
  var busy = false;
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    var args = busy ? base.slice() : shared;
    busy = true;
    args[p0] = f0(ev);
    if (++stepCount >= stepMark) ev.tick(n1);
    ev.curSite = site;
    var v = fn(ev, args);
    busy = false;
    return v;
  };
}

// One global variable: plot(x).
function globalCall(e, fn, site, base, shared, p0, s0, n0) {
  var busy = false;
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    var args = busy ? base.slice() : shared;
    busy = true;
    if (++stepCount >= stepMark) ev.tick(n0);
    args[p0] = globalSlots[s0].cur;
    ev.curSite = site;
    var v = fn(ev, args);
    busy = false;
    return v;
  };
}

// A call that does nothing with arguments read without side effects only takes their steps.
function readsInPlace(k) { return k === ARG_LITERAL || k === ARG_GLOBAL || k === ARG_BAR || k === ARG_BAR_DEFAULT; }
function stepsOnlyCall(e, kinds, nodes) {
  const counted = [];
  for (let j = 0; j < kinds.length; ++j) if (kinds[j] !== ARG_BAR_DEFAULT) counted.push(nodes[j]);
  const c = counted.length;
  const n0 = c > 0 ? counted[0] : null;
  const f = function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    if (c === 1) {
      if (++stepCount >= stepMark) ev.tick(n0);
    } else for (var j = 0; j < c; ++j) if (++stepCount >= stepMark) ev.tick(counted[j]);
    return null;
  };
  // The nodes whose steps it takes, in order, for mergeStepRuns.
  f.stepNodes = [e].concat(counted);
  return f;
}

const ARG_CLOSURE = 0;
const ARG_LITERAL = 1;
const ARG_GLOBAL = 2;
const ARG_BUILTIN = 3;
const ARG_BAR = 4;
const ARG_BAR_DEFAULT = 5;
const BAR_FIELDS = Object.create(null);
['open', 'high', 'low', 'close', 'volume'].forEach(function (f, i) { BAR_FIELDS[f] = i; });

function compileUserCall(e, version) {
  const id = e.user;
  const site = e.site;
  const bound = e.bound.map(function (a) { return a ? compileExpr(a, version) : null; });
  return function (ev) {
    if (++stepCount >= stepMark) ev.tick(e);
    const fn = ev.script.funcs[id];
    const user = ev.userBody(id);
    const count = fn.def.params.length;
    const args = new Array(count);
    for (let i = 0; i < count; ++i) {
      const a = bound[i];
      if (a) args[i] = a(ev);
      else if (user.defaults[i] !== null) args[i] = user.defaults[i](ev);
      else args[i] = null;
    }
    const caller = ev.frame;
    let f = caller.sites[site];
    if (f === undefined) {
      f = new Frame(fn.depths, ev.siteCount);
      caller.sites[site] = f;
    }
    for (let i = 0; i < count; ++i) f.slots[i].declare(args[i], ev.bar);
    ev.frame = f;
    let v;
    try {
      v = runBlock(ev, user.body);
    } finally {
      ev.frame = caller;
    }
    ev.ctl = 0;
    return v;
  };
}

function overlay(base, extra) {
  const o = {};
  for (const k in base) o[k] = base[k];
  if (extra) for (const k in extra) if (extra[k] !== undefined) o[k] = extra[k];
  return o;
}

// Every field a finite number (x - x is 0 only for finite numbers), without a call per field.
function goodBar(b) {
  if (!b || typeof b !== 'object') return false;
  const t = b.t;
  const o = b.o;
  const h = b.h;
  const l = b.l;
  const c = b.c;
  const v = b.v;
  return typeof t === 'number' && t - t === 0 && typeof o === 'number' && o - o === 0 &&
    typeof h === 'number' && h - h === 0 && typeof l === 'number' && l - l === 0 &&
    typeof c === 'number' && c - c === 0 && typeof v === 'number' && v - v === 0;
}
// options: inputs, limits, host, seed, and plotValues (false: plot statements whose value is unused
// record nothing, for callers that read only alerts and shapes).
export function runScript(script, bars, options) {
  const opts = options || {};
  const started = now();
  try {
    const limits = overlay(DEFAULT_LIMITS, opts.limits);
    if (bars.length > limits.maxBars) {
      raise('limit', 'Too many bars: ' + grouped(bars.length) + ' (limit ' + grouped(limits.maxBars) + ')', { line: 1, col: 1 });
    }
    const clean = new Array(bars.length);
    for (let i = 0; i < bars.length; ++i) {
      const b = bars[i];
      if (!goodBar(b)) raise('runtime', 'Bar ' + i + ' has a missing or non-finite value', { line: 1, col: 1 });
      // Bars are read, never written, so the caller's objects are used as they are.
      clean[i] = b;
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
    const ev = new Evaluator(script, clean, host, limits, inputs, typeof opts.seed === 'number' ? opts.seed : 1,
      opts.plotValues !== false);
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

// plotValues: as for runScript.
// Bars handed over as one buffer of doubles: t, o, h, l, c and v of each bar in turn.
function unpackBars(buffer) {
  const a = new Float64Array(buffer);
  const n = Math.floor(a.length / 6);
  const out = new Array(n);
  for (let i = 0, k = 0; i < n; ++i, k += 6) {
    out[i] = { t: a[k], o: a[k + 1], h: a[k + 2], l: a[k + 3], c: a[k + 4], v: a[k + 5] };
  }
  return out;
}

// `packed`, when given, holds the bars in place of the request's own (see unpackBars).
export function runRequest(text, plotValues, packed) {
  let req;
  try {
    req = JSON.parse(text);
    if (!req || typeof req !== 'object' || Array.isArray(req)) throw new Error('run request must be a JSON object');
    if (typeof req.source !== 'string') throw new Error('run request needs a source text');
    if (packed instanceof ArrayBuffer) req.bars = unpackBars(packed);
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
  const result = runScript(compiled.script, req.bars, {
    inputs: req.inputs, limits: limits, host: host, seed: 1, plotValues: plotValues !== false,
  });
  return { request: req, result: result };
}

export { valuesEqual };
