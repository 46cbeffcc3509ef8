#include "exchange/own_orders.h"

namespace vorlo::exchange {

namespace {

constexpr std::string_view kKindNames[] = {"order", "algo"};

}  // namespace

std::string_view name_of(OwnKind k) {
    return kKindNames[static_cast<size_t>(k)];
}

Json to_json(const OwnOrder& o) {
    Json j = Json::object();
    j["kind"] = name_of(o.kind);
    j["id"] = o.id;
    j["symbol"] = o.symbol;
    j["atMs"] = o.atMs;
    if (o.actualOrderId) j["actualOrderId"] = *o.actualOrderId;
    j["done"] = o.done;
    if (o.clientId) j["clientId"] = *o.clientId;
    return j;
}

Json to_json(const OwnBook& b) {
    Json orders = Json::array();
    for (const auto& o : b.orders) orders.push_back(to_json(o));
    Json j = Json::object();
    j["orders"] = std::move(orders);
    return j;
}

Status read_json(const json::Ctx& c, const json::Value& v, OwnKind& k) {
    VORLO_ASSIGN_OR_RETURN(auto i, json::read_enum_index(c, v, kKindNames));
    k = static_cast<OwnKind>(i);
    return {};
}

Status read_json(const json::Ctx& c, const json::Value& v, OwnOrder& o) {
    json::ObjectReader rd(c, v, "OwnOrder");
    rd.req("kind", o.kind)
        .req("id", o.id)
        .req("symbol", o.symbol)
        .req("atMs", o.atMs)
        .opt("actualOrderId", o.actualOrderId)
        .def("done", o.done)
        .opt("clientId", o.clientId);
    return rd.finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, OwnBook& b) {
    json::ObjectReader rd(c, v, "OwnBook");
    rd.def("orders", b.orders);
    return rd.finish();
}

std::vector<int64_t> OwnBook::open_algos(std::string_view symbol) const {
    std::vector<int64_t> out;
    for (const auto& o : orders)
        if (o.kind == OwnKind::Algo && !o.done && o.symbol == symbol) out.push_back(o.id);
    return out;
}

bool OwnBook::owns_order(std::string_view symbol, int64_t order_id) const {
    for (const auto& o : orders) {
        if (o.symbol != symbol) continue;
        if (o.kind == OwnKind::Order && o.id == order_id) return true;
        if (o.kind == OwnKind::Algo && o.actualOrderId == order_id) return true;
    }
    return false;
}

bool OwnBook::algo_settled(int64_t id) const {
    for (const auto& o : orders)
        if (o.id == id && o.done) return true;
    return false;
}

std::vector<int64_t> OwnBook::orders_named(std::string_view symbol,
                                           std::string_view client_id) const {
    std::vector<int64_t> out;
    for (const auto& o : orders)
        if (o.kind == OwnKind::Order && o.symbol == symbol && o.clientId == client_id)
            out.push_back(o.id);
    return out;
}

std::string OwnBook::to_text() const {
    return to_json(*this).dump();
}

Result<OwnBook> OwnBook::from_text(std::string_view text) {
    return json::read_text<OwnBook>(text);
}

void OwnOrders::record(OwnKind kind, std::string_view symbol, int64_t id, uint64_t at_ms,
                       std::optional<std::string> client_id) {
    std::unique_lock lk(book_mu_);
    for (auto& o : book_.orders)
        if (o.kind == kind && o.id == id && o.symbol == symbol) {
            if (o.clientId || !client_id) return;
            o.clientId = std::move(client_id);
            prune_and_save(lk, at_ms);
            return;
        }
    book_.orders.push_back(
        OwnOrder{kind, id, std::string(symbol), at_ms, std::nullopt, false, std::move(client_id)});
    prune_and_save(lk, at_ms);
}

void OwnOrders::settle_algo(std::string_view symbol, int64_t algo_id,
                            std::optional<int64_t> actual_order_id, uint64_t now_ms) {
    std::unique_lock lk(book_mu_);
    bool found = false;
    for (auto& o : book_.orders) {
        if (o.kind == OwnKind::Algo && o.id == algo_id && o.symbol == symbol) {
            o.actualOrderId = actual_order_id;
            o.done = true;
            found = true;
            break;
        }
    }
    if (!found)
        book_.orders.push_back(
            OwnOrder{OwnKind::Algo, algo_id, std::string(symbol), now_ms, actual_order_id, true});
    prune_and_save(lk, now_ms);
}

void OwnOrders::prune_and_save(std::unique_lock<std::mutex>& book_lock, uint64_t now_ms) {
    uint64_t cutoff = now_ms > kOwnOrderKeepMs ? now_ms - kOwnOrderKeepMs : 0;
    std::erase_if(book_.orders, [cutoff](const OwnOrder& o) { return o.atMs < cutoff; });
    std::string text = book_.to_text();
    uint64_t seq = ++next_seq_;
    book_lock.unlock();

    std::shared_ptr<Saver> saver;
    {
        std::lock_guard g(saver_mu_);
        saver = saver_;
    }
    if (!saver || !*saver) return;
    // Saves run one at a time and a text older than one already saved is
    // dropped, so the stored copy never ends on an older book.
    std::lock_guard order(save_mu_);
    if (seq <= saved_seq_) return;
    saved_seq_ = seq;
    (*saver)(std::move(text));
}

bool OwnOrders::install(const std::optional<std::string>& stored, Saver saver) {
    std::vector<OwnOrder> loaded;
    bool readable = true;
    if (stored) {
        auto book = OwnBook::from_text(*stored);
        if (book)
            loaded = std::move(book->orders);
        else
            readable = false;
    }
    {
        std::lock_guard lk(book_mu_);
        for (auto& mem : book_.orders) {
            bool dup = false;
            for (const auto& l : loaded)
                if (l.kind == mem.kind && l.id == mem.id && l.symbol == mem.symbol) {
                    dup = true;
                    break;
                }
            if (!dup) loaded.push_back(std::move(mem));
        }
        book_.orders = std::move(loaded);
    }
    std::lock_guard g(saver_mu_);
    saver_ = std::make_shared<Saver>(std::move(saver));
    return readable;
}

OwnBook OwnOrders::snapshot() const {
    std::lock_guard lk(book_mu_);
    return book_;
}

}  // namespace vorlo::exchange
