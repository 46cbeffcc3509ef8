// One venue's unified client inside the engine. The native side makes it
// once per pooled connection (`VenueHost.open`) and then sends one call at a
// time (`VenueHost.call`), giving the key material for that call alone: it
// is set on the client before the call and cleared after, whatever happens.
import bybit from 'ccxt-src/bybit.js';
import okx from 'ccxt-src/okx.js';
import bitget from 'ccxt-src/bitget.js';
import gate from 'ccxt-src/gate.js';
import bingx from 'ccxt-src/bingx.js';
import woo from 'ccxt-src/woo.js';
import deribit from 'ccxt-src/deribit.js';
import * as errors from 'ccxt-src/base/errors.js';

const kinds = { bybit, okx, bitget, gate, bingx, woo, deribit };

// Only the linear perpetuals are ever traded: markets of other kinds are not
// loaded, and no currency list is asked for (it needs a signed call).
const venueOptions = {
    bybit: { fetchMarkets: { types: ['linear'] }, acknowledged: true },
    okx: { fetchMarkets: { types: ['swap'] } },
    bitget: { fetchMarkets: { types: ['swap'] } },
    gate: { fetchMarkets: { types: ['swap'] } },
    bingx: {},
    woo: {},
    deribit: {},
};

// A venue's own parameter for the client order id of an order lookup
// (WOO X's v3 "Get order" documents "clientOrderId").
const clientIdParam = {
    bybit: 'orderLinkId', okx: 'clOrdId', bitget: 'clientOid', bingx: 'clientOrderID',
    woo: 'clientOrderId',
};

const kDay = 86400000;

// One page of the symbol's closed orders placed from `since` on, read the
// way each venue documents its order history (newest first where it lists
// so). `at` is where the page begins, null for the first; `next` is where
// the one after it begins, null once the history from `since` is read
// whole. One request a call: the native side asks page after page, and the
// connection serves other calls between them.
async function closedPage(symbol, since, at) {
    const market = ex.market(symbol);
    const parsed = (rows) => rows.map((row) => ex.parseOrder(row, market));
    if (ex.id === 'bitget') {
        // Newest first, at most 100 a page; "idLessThan" (the page's "endId")
        // reads on past it.
        const [productType] = ex.handleProductTypeAndParams(market, {});
        const cursor = at === null ? undefined : at.cursor;
        const request = { symbol: market.id, productType, startTime: since, endTime: ex.milliseconds(), limit: 100 };
        if (cursor !== undefined) request.idLessThan = cursor;
        const r = await ex.privateMixGetV2MixOrderOrdersHistory(request);
        const data = (r && r.data) || {};
        const rows = Array.isArray(data.entrustedList) ? data.entrustedList : [];
        const last = rows.length < 100 || !data.endId || String(data.endId) === String(cursor);
        return { orders: parsed(rows), next: last ? null : { cursor: data.endId } };
    }
    if (ex.id === 'gate') {
        // Newest first, a page of "limit" from "offset"; an order's
        // "create_time" is in seconds.
        const offset = at === null ? 0 : at.offset;
        const rows = await ex.privateFuturesGetSettleOrders({ settle: market.settleId, contract: market.id, status: 'finished', limit: 100, offset });
        const list = Array.isArray(rows) ? rows : [];
        const oldest = list.length > 0 ? Number(list[list.length - 1].create_time) * 1000 : NaN;
        const last = list.length < 100 || (Number.isFinite(oldest) && oldest < since);
        return { orders: parsed(list), next: last ? null : { offset: offset + list.length } };
    }
    if (ex.id === 'bingx') {
        // At most 7 days a request and 1,000 orders, the newest span first:
        // a span that comes back full is read again in halves.
        const limit = 1000;
        let spans = at === null ? null : at.spans;
        if (spans === null) {
            spans = [];
            for (let end = ex.milliseconds(); end >= since; end -= 7 * kDay) spans.push([Math.max(since, end - 7 * kDay + 1), end]);
        }
        if (spans.length === 0) return { orders: [], next: null };
        const [start, end] = spans.shift();
        const r = await ex.swapV2PrivateGetTradeAllOrders({ symbol: market.id, startTime: start, endTime: end, limit });
        const rows = r && r.data && Array.isArray(r.data.orders) ? r.data.orders : [];
        if (rows.length >= limit && end > start) {
            const mid = Math.floor((start + end) / 2);
            spans.unshift([start, mid], [mid + 1, end]);
        }
        return { orders: parsed(rows), next: spans.length === 0 ? null : { spans } };
    }
    if (ex.id === 'woo') {
        // Pages of "size" (at most 500) counted from 1.
        const size = 500;
        const page = at === null ? 1 : at.page;
        const r = await ex.v3PrivateGetTradeOrders({ symbol: market.id, status: 'COMPLETED', startTime: since, endTime: ex.milliseconds(), page, size });
        const rows = r && r.data && Array.isArray(r.data.rows) ? r.data.rows : [];
        return { orders: parsed(rows), next: rows.length < size ? null : { page: page + 1 } };
    }
    throw new errors.NotSupported(ex.id + ' has no paged order history here');
}

// Unified calls the adapter makes; raw endpoints are the client's own
// implicit methods ("privateGetV5PositionList").
const unified = new Set([
    'loadMarkets', 'createOrder', 'fetchOrder', 'fetchOrders', 'fetchOpenOrders',
    'fetchClosedOrders', 'fetchPositions', 'fetchPositionMode', 'setMarginMode', 'setLeverage',
    'fetchMyTrades', 'cancelOrder', 'cancelAllOrders', 'fetchBalance',
]);

// The request never left (no name, no connection, no TLS): it was certainly
// not carried out. Every failure after it went out leaves its outcome open,
// and is given as a time-out: the venue may well have carried it out.
class RequestNotSent extends errors.NetworkError {
    constructor(message) {
        super(message);
        this.name = 'RequestNotSent';
    }
}

let ex = null;
// URLs of the current call, scrubbed from any error text (a signed query
// must never reach a message).
let urls = [];

function hostFetch(url, params) {
    urls.push(String(url));
    const headers = params.headers || {};
    const flat = [];
    for (const k of Object.keys(headers)) flat.push([k, String(headers[k])]);
    const body = params.body === undefined || params.body === null ? '' : String(params.body);
    const r = JSON.parse(VenueNative.fetch(String(params.method || 'GET'), String(url),
        JSON.stringify(flat), body));
    if (r.error !== undefined) {
        if (!r.sent) return Promise.reject(new RequestNotSent(ex.id + ' request not sent: ' + r.error));
        return Promise.reject(new errors.RequestTimeout(ex.id + (r.timedOut
            ? ' no answer in time' : ' the connection closed before an answer came')));
    }
    const list = r.headers;
    const response = {
        status: r.status,
        statusText: String(r.status),
        ok: r.status >= 200 && r.status < 300,
        headers: { forEach(f) { for (const [k, v] of list) f(v, k); } },
        text: () => Promise.resolve(r.body),
        json: () => Promise.resolve(JSON.parse(r.body)),
    };
    return Promise.resolve(response);
}

function scrub(text) {
    let s = String(text === undefined || text === null ? '' : text);
    for (const u of urls) {
        if (!u) continue;
        s = s.split(u).join('<request>');
        const q = u.indexOf('?');
        if (q >= 0 && q + 1 < u.length) s = s.split(u.slice(q + 1)).join('<query>');
    }
    return s.replace(/https?:\/\/[^\s"'<>]*/g, '<request>');
}

// Each venue's answer that it holds an order under the client order id
// already. The client reads most of them as a plain invalid order, yet such
// an answer proves an order went in under the id: the adapter is told so.
// Bitget documents 40786 and BingX 101400, yet both answer so under other
// codes too (Bitget's 40757, BingX's general 80014): there the words tell.
// Deribit takes a label again, and never answers so.
const duplicateIdAnswers = {
    bybit: /"retCode":\s*110072\b/,
    okx: /"sCode":\s*"51016"/,
    bitget: /"code":\s*"40786"|duplicate clientOid/i,
    gate: /"label":\s*"(ORDER_EXISTS|DUPLICATE_REQUEST)"/,
    bingx: /clientOrderI[dD] unique check failed|duplicate clientOrderI[dD]/i,
    woo: /"code":\s*"?(302117|-1007)\b/,
};

function duplicateIdOf(e) {
    if (!ex || !(e instanceof errors.ExchangeError) || e instanceof errors.DuplicateOrderId) return e;
    const answer = duplicateIdAnswers[ex.id];
    if (!answer || !answer.test(String(e.message))) return e;
    return new errors.DuplicateOrderId(e.message);
}

function errorOf(e) {
    const kindsOf = [];
    if (e instanceof errors.BaseError) {
        for (const k of Object.keys(errors)) {
            const C = errors[k];
            if (typeof C === 'function' && e instanceof C) kindsOf.push(k);
        }
        return { name: String(e.name || 'BaseError'), kinds: kindsOf, message: scrub(e.message) };
    }
    // A fault of the client's own code, not an answer of the venue.
    const text = e instanceof Error ? e.message : (e === undefined || e === null ? '' : String(e));
    return { fault: true, name: '', kinds: [], message: scrub(text) };
}

// A market as the adapter reads it; the full record stays here.
function marketRecord(m) {
    if (!m) return null;
    // Deribit's linear contracts are ordered, filled and held in the coin
    // itself; its contract size only names the smallest step.
    const contractSize = ex.id === 'deribit' && m.linear ? 1 : m.contractSize;
    return {
        symbol: m.symbol, id: m.id, type: m.type, swap: m.swap, active: m.active,
        linear: m.linear, settle: m.settle, contractSize,
        precision: { amount: m.precision?.amount, price: m.precision?.price },
        limits: {
            amount: { min: m.limits?.amount?.min, max: m.limits?.amount?.max },
            cost: { min: m.limits?.cost?.min },
        },
    };
}

// Deribit documents the client order id as "label", the trigger as
// "trigger_price" and the kind of a trigger in "order_type"; the client reads
// none of them from an order.
function deribitOrder(o) {
    const info = o.info;
    if (!info || typeof info !== 'object' || !('order_type' in info)) return o;
    const out = Object.assign({}, o);
    if (typeof info.label === 'string' && info.label !== '') out.clientOrderId = info.label;
    if (typeof info.reduce_only === 'boolean') out.reduceOnly = info.reduce_only;
    const trigger = info.trigger_price ?? info.stop_price;
    if (typeof trigger === 'number' && trigger > 0) {
        out.triggerPrice = trigger;
        const type = String(info.order_type);
        if (type.startsWith('stop')) out.stopLossPrice = trigger;
        if (type.startsWith('take')) out.takeProfitPrice = trigger;
    }
    return out;
}

// A Deribit position of a linear contract is held in the coin too.
function deribitPosition(p) {
    const info = p.info;
    if (!info || typeof info !== 'object' || !('direction' in info) || !('size' in info)) return p;
    const m = ex.markets ? ex.markets[p.symbol] : undefined;
    if (!m || !m.linear) return p;
    return Object.assign({}, p, { contractSize: 1 });
}

function positive(v) {
    const n = Number(v);
    return Number.isFinite(n) && n > 0 ? n : undefined;
}

// WOO X keeps a take-profit as a root algo order ("TP_SL") whose trigger
// sits on its child ("TAKE_PROFIT"), nested in the root, listed beside it,
// or listed alone. The adapter reads one record per root, carrying the
// child's trigger as the price of its kind, so the order is followed and
// cancelled by the root's id (a child listed alone is read under it); the
// client reads neither kind from an algo order.
function wooAlgo(o) {
    return o && typeof o === 'object' && o.info && typeof o.info === 'object' &&
        o.info.algoOrderId !== undefined;
}

function wooMerge(o, rows) {
    const out = Object.assign({}, o);
    for (const row of rows) {
        const type = String(row.algoType ?? '');
        const key = type === 'TAKE_PROFIT' ? 'takeProfitPrice' : type === 'STOP_LOSS' ? 'stopLossPrice' : undefined;
        const trigger = positive(row.triggerPrice);
        if (key && trigger !== undefined) {
            out[key] = trigger;
            if (!(out.triggerPrice > 0)) out.triggerPrice = trigger;
        }
        const filled = positive(row.totalExecutedQuantity);
        if (filled !== undefined && !(out.filled > 0)) out.filled = filled;
        const average = positive(row.averageExecutedPrice);
        if (average !== undefined && !(out.average > 0)) out.average = average;
        const quantity = positive(row.quantity);
        if (quantity !== undefined && !(out.amount > 0)) out.amount = quantity;
    }
    return out;
}

function wooOrders(list) {
    const rootOf = (o) => String(o.info.rootAlgoOrderId ?? o.id);
    const ids = new Set(list.filter(wooAlgo).map((o) => String(o.id)));
    const out = [];
    for (const o of list) {
        if (!wooAlgo(o)) {
            out.push(o);
            continue;
        }
        const id = String(o.id);
        if (rootOf(o) !== id && ids.has(rootOf(o))) continue;  // read with its root
        const rows = [o.info];
        if (Array.isArray(o.info.childOrders)) rows.push(...o.info.childOrders.filter((c) => c && typeof c === 'object'));
        for (const c of list)
            if (c !== o && wooAlgo(c) && String(c.id) !== id && rootOf(c) === id) rows.push(c.info);
        const root = rootOf(o);
        const alone = root !== id && root !== '0' && root !== '';
        // A child listed alone carries no client id: the adapter reads its
        // root's by the root's id.
        out.push(wooMerge(alone ? Object.assign({}, o, { id: root, listedByChild: true }) : o, rows));
    }
    return out;
}

// Bitget's plans and Gate's price orders, once triggered, name the order
// they were executed as; that order carries a client id the venue made.
function executedOf(o) {
    const info = o.info;
    if (!info || typeof info !== 'object') return o;
    let id;
    if (ex.id === 'bitget' && 'planType' in info) id = info.executeOrderId;
    if (ex.id === 'gate' && 'initial' in info) id = info.trade_id_string || info.trade_id;
    if (id === undefined || id === null || String(id) === '' || String(id) === '0') return o;
    return Object.assign({}, o, { executedOrderId: String(id) });
}

function strip(v) {
    if (Array.isArray(v)) return (ex && ex.id === 'woo' ? wooOrders(v) : v).map(strip);
    if (ex && ex.id === 'woo' && wooAlgo(v)) v = wooOrders([v])[0];
    if (v && typeof v === 'object' && ex && (ex.id === 'bitget' || ex.id === 'gate')) v = executedOf(v);
    if (v && typeof v === 'object' && ex && ex.id === 'deribit') v = deribitPosition(deribitOrder(v));
    if (v && typeof v === 'object' && 'info' in v) {
        const o = {};
        for (const k of Object.keys(v)) if (k !== 'info') o[k] = v[k];
        return o;
    }
    return v;
}

async function dispatch(req) {
    const name = String(req.call);
    const args = Array.isArray(req.args) ? req.args.map((a) => (a === null ? undefined : a)) : [];
    if (name === 'market') {
        const m = ex.markets ? ex.markets[args[0]] : undefined;
        return marketRecord(m);
    }
    if (name === 'marketIds') return ex.markets ? Object.keys(ex.markets) : [];
    if (name === 'closedOrdersPage') {
        const r = await closedPage(args[0], Number(args[1]), args[2] === undefined ? null : args[2]);
        return { orders: strip(r.orders), next: r.next };
    }
    if (name === 'fetchOrderByClientId') {
        const [cid, symbol] = args;
        if (ex.id === 'gate') return strip(await ex.fetchOrder(cid, symbol));
        if (ex.id === 'bybit') {
            // The client's lookup words a miss by the order id, which a
            // lookup by client order id has not: ask the venue directly.
            const market = ex.market(symbol);
            const request = { category: 'linear', symbol: market.id, orderLinkId: cid };
            for (const call of ['privateGetV5OrderRealtime', 'privateGetV5OrderHistory']) {
                const r = await ex[call](request);
                const list = r && r.result ? r.result.list : undefined;
                if (Array.isArray(list) && list.length > 0) return strip(ex.parseOrder(list[0], market));
            }
            throw new errors.OrderNotFound(ex.id + ' has no order with that client order id');
        }
        const key = clientIdParam[ex.id];
        if (!key) throw new errors.NotSupported(ex.id + ' has no order lookup by client id');
        return strip(await ex.fetchOrder(undefined, symbol, { [key]: cid }));
    }
    if (ex.id === 'deribit' && name === 'createOrder' && args[5] && args[5].clientOrderId !== undefined) {
        const p = Object.assign({}, args[5]);
        p.label = p.clientOrderId;
        delete p.clientOrderId;
        args[5] = p;
    }
    if (unified.has(name)) {
        if (name === 'loadMarkets') {
            await ex.loadMarkets();
            return true;
        }
        return strip(await ex[name](...args));
    }
    if (/(public|private|Public|Private)[A-Za-z0-9]*(Get|Post|Put|Delete|Patch)[A-Z0-9]/.test(name) && typeof ex[name] === 'function')
        return await ex[name](...args);
    throw new errors.NotSupported('call ' + name + ' is not offered');
}

function settle(promise) {
    let out = null;
    promise.then((v) => { out = v; }, (e) => { out = JSON.stringify({ err: errorOf(duplicateIdOf(e)) }); });
    return () => out;
}

globalThis.VenueHost = {
    // Makes the client; "" or a text of the error.
    open(id, sandbox) {
        const C = kinds[id];
        if (!C) return 'unknown venue';
        try {
            ex = new C({ enableRateLimit: false, timeout: 8000, options: venueOptions[id] });
            ex.has.fetchCurrencies = false;
            ex.fetchImplementation = hostFetch;
            // The client keeps the promise of its first markets load, a
            // failed one too: every later call would fail on it without a
            // request of its own. A failed load is forgotten, so the next
            // call loads again.
            const load = ex.loadMarkets.bind(ex);
            ex.loadMarkets = async (...a) => {
                const loading = load(...a);
                const mine = ex.marketsLoading;
                try {
                    return await loading;
                } catch (e) {
                    if (ex.marketsLoading === mine) {
                        ex.marketsLoading = undefined;
                        ex.reloadingMarkets = false;
                    }
                    throw e;
                }
            };
            if (sandbox) ex.setSandboxMode(true);
            return '';
        } catch (e) {
            ex = null;
            return JSON.stringify(errorOf(e));
        }
    },
    // A call: its result as {"ok": value} or {"err": {...}}. The host drains
    // the job queue and time-outs until `poll()` gives the text.
    call(text, apiKey, secret, password) {
        let req;
        try { req = JSON.parse(text); } catch (e) { req = { call: '' }; }
        urls = [];
        ex.apiKey = apiKey;
        ex.secret = secret;
        ex.password = password === null ? undefined : password;
        const p = (async () => {
            try {
                const v = await dispatch(req);
                return JSON.stringify({ ok: v === undefined ? null : v });
            } finally {
                ex.apiKey = '';
                ex.secret = '';
                ex.password = undefined;
            }
        })();
        return settle(p);
    },
};
