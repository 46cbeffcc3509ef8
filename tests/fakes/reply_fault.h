#pragma once
// Faults of an order request's answer that the exchange fakes can play: the
// request is carried out, then its answer is lost (the connection closes
// without a byte of it) or comes only after the client has given up.
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "fakes/fake_http.h"

namespace vorlo::fakes {

// The order requests a fault can be set on.
enum class OrderPath { Entry, Close, Stop, TakeProfit, Cancel };

struct ReplyFault {
    enum class Kind {
        Dropped,        // carried out, then the connection closed without an answer
        Late,           // carried out, answered after `delay`
        LateExecution,  // held for `delay`, then carried out and answered
        Refused,        // not carried out: answered `status` (with `retry_after` when set)
        // Not carried out: the venue's own answer to a client over its rate
        // limit (`rate_limit`, asking to wait `retry_after` seconds in the
        // venue's way), or to a request its servers failed on.
        VenueRefused,
        // The connection closes without an answer, and the request is
        // carried out only when the next request of its path comes in, just
        // before that one (a close that fills as the next one arrives).
        LandsWithNext,
        // Carried out and answered as usual, just after the position on its
        // symbol was closed by hand (the user's own market order at the price;
        // `closed_share` of it, none when 0) and, with `reopen`, opened again
        // by hand on the same side at `reopen` times its size.
        ClosedFirst,
        // Carried out, then answered with the venue's own refusal of a client
        // order id it holds an order under (as when a copy of the request
        // got there first and this one was refused for its id).
        Duplicate,
        // Not carried out: a copy that got there first under the same client
        // id ended unfilled (expired, cancelled), and this one is answered
        // with the venue's duplicate-id refusal.
        DuplicateOfUnfilled,
        // Not carried out, and answered with the venue's duplicate-id
        // refusal: an order of someone else's is under that client id.
        DuplicateOfOthers,
    };
    Kind kind = Kind::Dropped;
    std::chrono::milliseconds delay{0};
    int status = 0;
    std::string retry_after;
    bool rate_limit = false;
    double reopen = 0;
    // ClosedFirst: the share of the position the user closes (all of it
    // unless told).
    double closed_share = 1;
    // Which of the venue's wordings of a duplicate-id refusal answers
    // (0: the one its documents give; the others it is seen to answer).
    int wording = 0;

    static ReplyFault dropped() { return {}; }
    static ReplyFault late(std::chrono::milliseconds d) { return {Kind::Late, d}; }
    static ReplyFault late_execution(std::chrono::milliseconds d) {
        return {Kind::LateExecution, d};
    }

    // 429 "Too many requests" with Retry-After, or a 5xx.
    static ReplyFault refused(int status, std::string retry_after = {}) {
        ReplyFault f;
        f.kind = Kind::Refused;
        f.status = status;
        f.retry_after = std::move(retry_after);
        return f;
    }

    static ReplyFault venue_rate_limit(std::string retry_after) {
        ReplyFault f;
        f.kind = Kind::VenueRefused;
        f.rate_limit = true;
        f.retry_after = std::move(retry_after);
        return f;
    }
    static ReplyFault venue_server_error() {
        ReplyFault f;
        f.kind = Kind::VenueRefused;
        return f;
    }
    static ReplyFault lands_with_next() {
        ReplyFault f;
        f.kind = Kind::LandsWithNext;
        return f;
    }
    static ReplyFault closed_first() {
        ReplyFault f;
        f.kind = Kind::ClosedFirst;
        return f;
    }
    // The user closes that share of the position by hand just before.
    static ReplyFault closed_part(double share) {
        ReplyFault f = closed_first();
        f.closed_share = share;
        return f;
    }
    // The user adds `share` of the position to it by hand just before.
    static ReplyFault opened_first(double share) {
        ReplyFault f = closed_part(0);
        f.reopen = share;
        return f;
    }
    static ReplyFault closed_and_reopened(double times) {
        ReplyFault f = closed_first();
        f.reopen = times;
        return f;
    }
    static ReplyFault duplicate(int wording = 0) {
        ReplyFault f;
        f.kind = Kind::Duplicate;
        f.wording = wording;
        return f;
    }
    static ReplyFault duplicate_of_unfilled() {
        ReplyFault f;
        f.kind = Kind::DuplicateOfUnfilled;
        return f;
    }
    static ReplyFault duplicate_of_others() {
        ReplyFault f;
        f.kind = Kind::DuplicateOfOthers;
        return f;
    }

    // The refusal's answer, as a gateway in front of the venue gives it: a
    // plain text, the status tells.
    ScriptedResponse refusal() const {
        ScriptedResponse r;
        r.status = status;
        r.content_type = "text/plain";
        r.body = status == 429 ? "Too Many Requests" : "Service Unavailable";
        if (!retry_after.empty()) r.headers.emplace_back("Retry-After", retry_after);
        return r;
    }

    // The answer of a request that was carried out, as this fault gives it.
    ScriptedResponse apply(ScriptedResponse r) const {
        if (kind == Kind::Dropped) r.drop = true;
        if (kind == Kind::Late) r.delay = delay;
        return r;
    }
};

// One-shot faults per order path, played in the order they were set.
class ReplyFaults {
  public:
    void add(OrderPath path, ReplyFault f) {
        std::lock_guard lk(mu_);
        next_[path].push_back(f);
    }
    std::optional<ReplyFault> take(OrderPath path) {
        std::lock_guard lk(mu_);
        auto it = next_.find(path);
        if (it == next_.end() || it->second.empty()) return std::nullopt;
        ReplyFault f = it->second.front();
        it->second.pop_front();
        ++played_;
        return f;
    }
    // Faults played so far.
    int played() const {
        std::lock_guard lk(mu_);
        return played_;
    }

  private:
    mutable std::mutex mu_;
    std::map<OrderPath, std::deque<ReplyFault>> next_;
    int played_ = 0;
};

}  // namespace vorlo::fakes
