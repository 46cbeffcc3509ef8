#include "exchange/providers/binance_auth.h"

#include <cmath>

#include "exchange/providers/binance_num.h"
#include "platform/json_reader.h"
#include "platform/secret_string.h"

namespace vorlo::binance {

Status read_json(const json::Ctx& c, const json::Value& v, RawFuturesPosition& out) {
    json::ObjectReader rd(c, v, "RawFuturesPosition");
    rd.req("symbol", out.symbol)
        .req("positionAmt", out.positionAmt)
        .req("entryPrice", out.entryPrice)
        .req("unrealizedProfit", out.unrealizedProfit)
        .opt("leverage", out.leverage)
        .opt("isolated", out.isolated);
    return rd.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, RawFuturesAccount& out) {
    json::ObjectReader rd(c, v, "RawFuturesAccount");
    rd.req("totalWalletBalance", out.totalWalletBalance)
        .req("availableBalance", out.availableBalance)
        .req("totalUnrealizedProfit", out.totalUnrealizedProfit)
        .req("positions", out.positions);
    return rd.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, ApiRestrictions& out) {
    json::ObjectReader rd(c, v, "ApiRestrictions");
    rd.req("enableWithdrawals", out.enableWithdrawals)
        .req("enableInternalTransfer", out.enableInternalTransfer)
        .req("permitsUniversalTransfer", out.permitsUniversalTransfer)
        .opt("enableFutures", out.enableFutures)
        .opt("ipRestrict", out.ipRestrict)
        .opt("createTime", out.createTime);
    return rd.finish();
}

namespace {
double amount(const std::string& s) {
    return strict_number(s).value_or(0);
}
}  // namespace

exchange::FuturesAccount to_futures_account(RawFuturesAccount raw) {
    exchange::FuturesAccount a;
    for (auto& p : raw.positions) {
        const auto lev = p.leverage ? strict_number(*p.leverage) : std::nullopt;
        if (lev && p.isolated && *lev >= 1 && *lev <= 255 && *lev == std::floor(*lev))
            a.settings.push_back({p.symbol, *p.isolated, static_cast<int>(*lev)});
        auto amt = strict_number(p.positionAmt);
        if (!amt || *amt == 0) continue;
        a.positions.push_back(
            {std::move(p.symbol), *amt, amount(p.entryPrice), amount(p.unrealizedProfit)});
    }
    a.totalWalletBalance = amount(raw.totalWalletBalance);
    a.availableBalance = amount(raw.availableBalance);
    a.totalUnrealizedPnl = amount(raw.totalUnrealizedProfit);
    return a;
}

BinanceResult<exchange::FuturesAccount> fetch_binance_futures_account(const BinanceHttp& http,
                                                                      std::string_view api_key,
                                                                      const BinanceSigner& signer) {
    auto body = http.signed_request(signer, "GET", "/fapi/v2/account",
                                    "timestamp=" + std::to_string(http.now_ms()), api_key);
    if (!body) return body.error();
    auto raw = json::read_text<RawFuturesAccount>(*body, 32);
    if (!raw) return BinanceKeyCheckError::unknown();
    return to_futures_account(std::move(*raw));
}

BinanceKeyCheckError key_check_rejection(uint16_t status, std::string_view body) {
    using K = BinanceKeyCheckError::Kind;
    auto e = classify_rejection(status, body);
    switch (e.kind) {
        case K::InvalidCredentials:
            return e;
        case K::Rejected:
            if (e.code == -1021) return BinanceKeyCheckError::network_unavailable();
            return BinanceKeyCheckError::invalid_credentials(e.code, std::move(e.msg));
        default:
            return BinanceKeyCheckError::invalid_credentials(0, "HTTP " + std::to_string(status));
    }
}

BinanceResult<BinanceKeyPermissions> check_binance_permissions(const BinanceHttp& http,
                                                               std::string_view api_key,
                                                               const BinanceSigner& signer) {
    http.sync_clock();
    if (!http.bases().production) {
        auto acct = fetch_binance_futures_account(http, api_key, signer);
        if (!acct) return acct.error();
        return BinanceKeyPermissions{true, false, false, std::nullopt, std::nullopt};
    }
    // The key goes only into the header; a value that could split it is
    // refused as an unreadable key.
    for (unsigned char c : api_key)
        if (c < 0x21 || c > 0x7E)
            return BinanceKeyCheckError::invalid_credentials(0, "API key unreadable");
    if (api_key.empty()) return BinanceKeyCheckError::invalid_credentials(0, "API key unreadable");

    std::string q = with_recv_window("timestamp=" + std::to_string(http.now_ms()));
    auto sig = signature_param(signer, q);
    if (!sig) return sig.error();
    http::Request req;
    req.url = http.bases().spot + "/sapi/v1/account/apiRestrictions?" + q + "&signature=" + *sig;
    req.headers.emplace_back("X-MBX-APIKEY", std::string(api_key));
    auto out = http.client().send(req);
    wipe_std_string(req.headers.back().second);  // the key, sent
    if (!out.ok()) return BinanceKeyCheckError::network_unavailable();
    const auto& resp = out.response();
    if (resp.status == 200) {
        auto r = json::read_text<ApiRestrictions>(resp.body, 16);
        if (!r) return BinanceKeyCheckError::network_unavailable();
        BinanceKeyPermissions p;
        p.futures = r->enableFutures.value_or(true);
        p.withdrawals = r->enableWithdrawals;
        p.transfers = r->enableInternalTransfer || r->permitsUniversalTransfer;
        p.ipRestricted = r->ipRestrict;
        if (r->createTime && *r->createTime != 0) p.createdAtMs = r->createTime;
        return p;
    }
    if (resp.status == 400 || resp.status == 401)
        return key_check_rejection(static_cast<uint16_t>(resp.status), resp.body);
    return BinanceKeyCheckError::network_unavailable();
}

}  // namespace vorlo::binance
