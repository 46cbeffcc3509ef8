// What the client library expects of a browser that this engine lacks. The
// native side gives `VenueNative` (fetch over the app's HTTP client, random
// bytes); time-outs are a queue the host drains between jobs.
const g = globalThis;
g.self = g;
if (!Object.hasOwn) Object.hasOwn = (o, k) => Object.prototype.hasOwnProperty.call(o, k);
function at(i) {
    i = Math.trunc(i) || 0;
    if (i < 0) i += this.length;
    return i < 0 || i >= this.length ? undefined : this[i];
}
for (const C of [Array, String, Int8Array, Uint8Array, Float64Array])
    if (!C.prototype.at) Object.defineProperty(C.prototype, 'at', { value: at, writable: true, configurable: true });

class TextEncoderShim {
    get encoding() { return 'utf-8'; }
    encode(s = '') {
        s = String(s);
        const out = [];
        for (let i = 0; i < s.length; i++) {
            let c = s.codePointAt(i);
            if (c > 0xffff) i++;
            if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
            if (c < 0x80) out.push(c);
            else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
            else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
            else out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
        }
        return new Uint8Array(out);
    }
}
class TextDecoderShim {
    get encoding() { return 'utf-8'; }
    decode(b) {
        if (b === undefined) return '';
        const u = b instanceof Uint8Array ? b : new Uint8Array(b.buffer ? b.buffer : b);
        let s = '';
        for (let i = 0; i < u.length;) {
            const c = u[i++];
            let cp = 0xfffd;
            if (c < 0x80) cp = c;
            else if (c >= 0xc0 && c < 0xe0 && i < u.length) cp = ((c & 31) << 6) | (u[i++] & 63);
            else if (c >= 0xe0 && c < 0xf0 && i + 1 < u.length) { cp = ((c & 15) << 12) | ((u[i] & 63) << 6) | (u[i + 1] & 63); i += 2; }
            else if (c >= 0xf0 && i + 2 < u.length) { cp = ((c & 7) << 18) | ((u[i] & 63) << 12) | ((u[i + 1] & 63) << 6) | (u[i + 2] & 63); i += 3; }
            s += String.fromCodePoint(cp);
        }
        return s;
    }
}
if (!g.TextEncoder) g.TextEncoder = TextEncoderShim;
if (!g.TextDecoder) g.TextDecoder = TextDecoderShim;

if (!g.crypto) g.crypto = {};
g.crypto.getRandomValues = (a) => {
    const bytes = new Uint8Array(VenueNative.random(a.byteLength));
    new Uint8Array(a.buffer, a.byteOffset, a.byteLength).set(bytes);
    return a;
};

class DOMExceptionShim extends Error {
    constructor(message = '', name = 'Error') {
        super(message);
        this.name = name;
    }
}
if (!g.DOMException) g.DOMException = DOMExceptionShim;

class AbortSignalShim {
    constructor() { this.aborted = false; this.reason = undefined; this.onabort = null; }
    addEventListener() {}
    removeEventListener() {}
}
class AbortControllerShim {
    constructor() { this.signal = new AbortSignalShim(); }
    abort(reason) { this.signal.aborted = true; this.signal.reason = reason; }
}
if (!g.AbortController) g.AbortController = AbortControllerShim;

// Time-outs: run by the host when due, never while a job is running.
const timers = new Map();
let nextTimer = 1;
g.setTimeout = (fn, ms = 0, ...args) => {
    const id = nextTimer++;
    timers.set(id, { at: Date.now() + Math.max(0, Number(ms) || 0), fn, args });
    return id;
};
g.clearTimeout = (id) => { timers.delete(id); };
g.setInterval = g.setTimeout;
g.clearInterval = g.clearTimeout;
g.VenueTimers = {
    // Milliseconds until the next time-out is due, or -1 with none waiting.
    next() {
        let best = -1;
        const now = Date.now();
        for (const t of timers.values()) {
            const d = Math.max(0, t.at - now);
            if (best < 0 || d < best) best = d;
        }
        return best;
    },
    fire() {
        const now = Date.now();
        for (const [id, t] of [...timers]) {
            if (t.at > now) continue;
            timers.delete(id);
            if (typeof t.fn === 'function') t.fn(...t.args);
        }
    },
    clear() { timers.clear(); },
};
