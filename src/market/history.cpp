/*
 * Fetches one page of candles over HTTP and reduces the result to a Page or a HistoryError.
 * fetch_page builds the request, collects the body and picks the path: a status outside 200 to 299
 * goes to classify, which may draw a text from the body with error_message, and other replies go
 * to parse_page. JSON is read into raw types first, so each candle can be tested on its own before
 * it enters the page. No state outlives a call.
 */
#include "market/history.h"

#include <cmath>

#include "platform/json_value.h"
#include "platform/secret_string.h"
#include "platform/text.h"
#include "signal/time.h"

namespace vorlo::market::history {

namespace {

struct RawCandle {
    std::string ts;
    double o = 0, h = 0, l = 0, c = 0;
};

// Each part is optional, so a reply without candles still reads as a page, just an empty one.
struct RawPage {
    std::optional<std::vector<RawCandle>> candles;
    std::optional<std::string> source;
    std::optional<Coverage> coverage;
};

// The five fields are required: a candle lacking one fails the reading of the whole reply, whereas
// a present but unusable time or price costs only that candle in parse_page.
Status read_json(const json::Ctx& c, const json::Value& v, RawCandle& out) {
    VORLO_TRY(json::ObjectReader(c, v, "RawCandle")
                  .req("ts", out.ts)
                  .req("o", out.o)
                  .req("h", out.h)
                  .req("l", out.l)
                  .req("c", out.c)
                  .finish());
    return {};
}

// Zero, negative, infinite and NaN prices all fail; one bad price of the four is enough.
bool priced(const RawCandle& c) {
    for (double p : {c.o, c.h, c.l, c.c})
        if (!std::isfinite(p) || !(p > 0)) return false;
    return true;
}

Status read_json(const json::Ctx& c, const json::Value& v, RawPage& out) {
    return json::ObjectReader(c, v, "RawPage")
        .opt("candles", out.candles)
        .opt("source", out.source)
        .opt("coverage", out.coverage)
        .finish();
}

using PageResult = Result<Page, HistoryError>;

HistoryError kind(HistoryError::Kind k) {
    return HistoryError{k, 0, std::nullopt};
}

}  // namespace

Status read_json(const json::Ctx& c, const json::Value& v, Coverage& out) {
    return json::ObjectReader(c, v, "Coverage")
        .opt("expected_candles", out.expected_candles)
        .opt("candle_count", out.candle_count)
        .opt("coverage_pct", out.coverage_pct)
        .finish();
}

// Only BadRequest and Upstream carry details. Status 503 with the message "down" gives
// "historyUpstream|503 down", and without a message "historyUpstream|503".
std::string HistoryError::to_code() const {
    switch (kind) {
        case Kind::Unauthorized:
            return "historyUnauthorized";
        case Kind::NotAvailable:
            return "historyNotAvailable";
        case Kind::RateLimited:
            return "historyRateLimited";
        case Kind::BadRequest:
            return message ? err_code("historyBadRequest", *message) : "historyBadRequest";
        case Kind::Upstream: {
            std::string arg = std::to_string(status);
            if (message) arg += " " + *message;
            return err_code("historyUpstream", arg);
        }
        case Kind::Network:
            return "historyNetwork";
        case Kind::BadResponse:
            return "historyBadResponse";
        case Kind::TooLarge:
            return "historyPageTooLarge";
    }
    // Reached only if kind holds a value outside the enumerators, as each case above returns.
    return "historyNetwork";
}

// Accepts {"error":"text"}, {"message":"text"} and either key holding an object with a "message"
// string. Other shapes, and bodies that are not JSON objects, give none, so the error then goes
// out without a text.
std::optional<std::string> error_message(std::string_view body) {
    auto v = json::parse(body);
    if (!v || !v->is_object()) return std::nullopt;
    const json::Value* m = v->find("error");
    // "message" is a fallback for a missing "error" only: {"error":5,"message":"x"} gives none.
    if (!m) m = v->find("message");
    if (!m) return std::nullopt;
    std::string text;
    if (m->is_string()) {
        text = m->s;
    } else if (m->is_object()) {
        const json::Value* inner = m->find("message");
        if (!inner || !inner->is_string()) return std::nullopt;
        text = inner->s;
    } else {
        return std::nullopt;
    }
    // Control characters go first so they do not use up the 160; cutting by code points keeps a
    // multi-byte character whole.
    std::string clean(first_codepoints(strip_controls(text), kMaxMessageChars));
    if (trim_ws(clean).empty()) return std::nullopt;
    return clean;
}

// Expects a status outside 200 to 299, since anything unlisted, such as 302 or 500, becomes
// Upstream. That is the one kind that keeps the number; the others leave status at 0.
HistoryError classify(uint16_t status, std::string_view body) {
    switch (status) {
        case 400:
            return HistoryError{HistoryError::Kind::BadRequest, 0, error_message(body)};
        case 401:
        case 403:
            return kind(HistoryError::Kind::Unauthorized);
        case 404:
            return kind(HistoryError::Kind::NotAvailable);
        case 429:
            return kind(HistoryError::Kind::RateLimited);
        default:
            return HistoryError{HistoryError::Kind::Upstream, status, error_message(body)};
    }
}

PageResult parse_page(std::string_view body) {
    auto raw = json::read_text<RawPage>(body);
    if (!raw) return PageResult::err(kind(HistoryError::Kind::BadResponse));
    Page page;
    page.coverage = raw->coverage;
    if (raw->candles) {
        page.candles.reserve(raw->candles->size());
        for (const auto& rc : *raw->candles) {
            auto t = signal::time::parse_rfc3339_ms(rc.ts);
            // One bad candle is dropped alone; the rest of the page holds.
            if (!t || !priced(rc)) {
                ++page.skipped;
                continue;
            }
            page.candles.push_back(Candle{*t, rc.o, rc.h, rc.l, rc.c});
        }
    }
    // A blank source is treated as absent; any other is kept untrimmed.
    if (raw->source && !trim_ws(*raw->source).empty()) page.source = raw->source;
    return page;
}

PageResult fetch_page(http::Transport& http, std::string_view base, std::string_view token,
                      std::string_view symbol, std::string_view market, std::string_view interval,
                      std::string_view start, std::string_view end, const PageLimits& limits) {
    http::Request req;
    req.url = std::string(base) + "/api/v1/market/candles/history?" +
              http::query_string({{"symbol", std::string(symbol)},
                                  {"market", std::string(market)},
                                  {"interval", std::string(interval)},
                                  {"start", std::string(start)},
                                  {"end", std::string(end)}});
    if (!http::credential_safe_url(req.url))
        return PageResult::err(kind(HistoryError::Kind::Network));
    req.headers.emplace_back("Authorization", "Bearer " + std::string(token));
    // A bounded body is read in chunks and given up on once past the bound.
    std::string body;
    // Tells a transfer stopped by the bound apart from one that failed by itself.
    bool over = false;
    if (limits.max_body_bytes != 0)
        req.on_chunk = [&](std::string_view chunk) {
            // Comparing with the room left avoids an overflowing sum, and the room cannot go below
            // zero because body never grows past the bound. With a bound of 10 and 8 bytes held, a
            // chunk of 2 still fits and one of 3 ends the transfer.
            if (chunk.size() > limits.max_body_bytes - body.size()) {
                over = true;
                return false;
            }
            body.append(chunk);
            return true;
        };
    auto out = http.send(req);
    wipe_std_string(req.headers.back().second);
    // Tested before the send result and the status, so an oversized body is reported as TooLarge
    // even when the send failed or the service answered with an error status.
    if (over) return PageResult::err(kind(HistoryError::Kind::TooLarge));
    if (!out) return PageResult::err(kind(HistoryError::Kind::Network));
    // Without a bound no chunk callback was set, so the body is still in the response.
    if (limits.max_body_bytes == 0) body = std::move(out.response().body);
    const long status = out->status;
    if (status < 200 || status > 299)
        return PageResult::err(classify(static_cast<uint16_t>(status), body));
    auto page = parse_page(body);
    // Dropped candles count towards the bound: with a limit of 1000, 990 kept and 11 skipped make
    // 1001 and the page is refused.
    if (page && limits.max_candles != 0 &&
        page->candles.size() + page->skipped > limits.max_candles)
        return PageResult::err(kind(HistoryError::Kind::TooLarge));
    return page;
}

}  // namespace vorlo::market::history
