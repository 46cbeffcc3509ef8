// PineHost: the three entry points the native host and the page call.
import { toErrorRecord } from './errors.mjs';
import { compileScript } from './checker.mjs';
import { runScript, runRequest } from './evaluator.mjs';
import { triggerIds, firedOn } from './outputs.mjs';

function errorObject(r) {
  return { kind: r.kind, message: r.message, line: r.line, col: r.col };
}

const TRIGGER_CALLS = { alertcondition: 'alert', plotshape: 'shape', plotchar: 'shape', plotarrow: 'shape' };

function staticTriggers(script) {
  const out = [];
  let na = 0;
  let ns = 0;
  script.program.body.forEach(function (s) {
    if (s.kind !== 'ExprStmt' || s.expr.kind !== 'Call') return;
    const kind = TRIGGER_CALLS[s.expr.callee];
    if (!kind) return;
    const b = s.expr.bound || [];
    const t = b[1] && b[1].kind === 'Str' ? b[1].value : '';
    out.push({ id: kind === 'alert' ? 'alert#' + na++ : 'shape#' + ns++, kind: kind, title: t, line: s.expr.line });
  });
  return out;
}

export function triggerList(script) {
  const bars = [
    { t: 0, o: 1, h: 1, l: 1, c: 1, v: 1 },
    { t: 60000, o: 1, h: 1, l: 1, c: 1, v: 1 },
  ];
  const r = runScript(script, bars, {});
  if (!r.ok) return staticTriggers(script);
  const ids = triggerIds(r.outputs);
  const out = [];
  r.outputs.forEach(function (rec, i) {
    if (ids[i] === null) return;
    out.push({ id: ids[i], kind: rec.kind === 'alertcondition' ? 'alert' : 'shape', title: rec.title, line: rec.line });
  });
  return out;
}

function compileReply(source) {
  const c = compileScript(typeof source === 'string' ? source : String(source));
  if (!c.ok) {
    return { ok: false, error: errorObject(c.errors[0]), title: '', overlay: false, inputs: [], triggers: [] };
  }
  return {
    ok: true, error: null, title: c.meta.title, overlay: c.meta.overlay, inputs: c.inputs, triggers: triggerList(c.script),
  };
}

function numericInputs(inputs, supplied) {
  const given = supplied && typeof supplied === 'object' && !Array.isArray(supplied) ? supplied : {};
  const out = [];
  inputs.forEach(function (inp) {
    if (inp.kind !== 'int' && inp.kind !== 'float') return;
    const key = String(inp.id);
    const v = Object.prototype.hasOwnProperty.call(given, key) && typeof given[key] === 'number' ? given[key] : inp.defval;
    out.push([inp.title, v]);
  });
  return out;
}

function runReply(text, packed) {
  // The reply names fired triggers only; plot values would be thrown away.
  const rr = runRequest(text, false, packed);
  const r = rr.result;
  if (!r.ok) return { ok: false, error: errorObject(r.errors[0]) };
  const ids = triggerIds(r.outputs);
  const last = rr.request.bars.length - 1;
  const fired = [];
  if (last >= 0) {
    r.outputs.forEach(function (rec, i) {
      if (ids[i] !== null && firedOn(rec, last)) fired.push(ids[i]);
    });
  }
  return { ok: true, fired: fired, bars: rr.request.bars.length, numeric_inputs: numericInputs(r.inputs, rr.request.inputs) };
}

function outputsReply(text) {
  const rr = runRequest(text);
  const r = rr.result;
  if (!r.ok) return { ok: false, error: errorObject(r.errors[0]) };
  const outputs = [];
  r.outputs.forEach(function (rec) {
    if (rec.kind === 'alertcondition') outputs.push({ kind: rec.kind, title: rec.title, fired: rec.fired });
    else if (rec.kind === 'plot' || rec.kind === 'plotshape' || rec.kind === 'plotchar' || rec.kind === 'plotarrow') {
      outputs.push({ kind: rec.kind, title: rec.title, values: rec.values });
    }
  });
  return { ok: true, outputs: outputs };
}

function guarded(f, failShape) {
  return function (arg, extra) {
    let reply;
    try {
      reply = f(arg, extra);
    } catch (e) {
      reply = failShape(errorObject(toErrorRecord(e)));
    }
    return JSON.stringify(reply);
  };
}

export const PineHost = {
  compile: guarded(compileReply, function (err) {
    return { ok: false, error: err, title: '', overlay: false, inputs: [], triggers: [] };
  }),
  run: guarded(runReply, function (err) { return { ok: false, error: err }; }),
  outputs: guarded(outputsReply, function (err) { return { ok: false, error: err }; }),
};
