#pragma once
// The book of the Binance orders and conditional (algo) orders the system
// placed itself, kept 95 days, so that the foreign-fill watch can tell the
// system's own fills from everybody else's. Ids are Binance ids only.
//
// Two locks, never held together: the book's (search, change, prune and
// the JSON text) and the saver's (copying the handle). The saver, a store
// write, runs outside both.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::exchange {

inline constexpr const char* kOwnOrdersMetaKey = "own_orders";
inline constexpr uint64_t kOwnOrderKeepMs = 8'208'000'000;  // 95 days

enum class OwnKind : uint8_t { Order, Algo };
std::string_view name_of(OwnKind k);

struct OwnOrder {
    OwnKind kind = OwnKind::Order;
    int64_t id = 0;  // orderId ("order") or algoId ("algo")
    std::string symbol;
    uint64_t atMs = 0;                     // exchange clock
    std::optional<int64_t> actualOrderId;  // "algo": the order it became
    bool done = false;                     // "algo": settled
    // "order": the client id it went out under, where the answer named it
    // ("clientId", left out when none). Another install sends its entries
    // under the same ids; only the order id tells whose a fill is.
    std::optional<std::string> clientId;
    bool operator==(const OwnOrder&) const = default;
};

struct OwnBook {
    std::vector<OwnOrder> orders;  // in the order added

    // Ids of the open "algo" entries on the symbol, in book order.
    std::vector<int64_t> open_algos(std::string_view symbol) const;
    // An "order" entry with that id, or an "algo" entry that became it.
    bool owns_order(std::string_view symbol, int64_t order_id) const;
    // Any entry with that id is settled.
    bool algo_settled(int64_t id) const;
    // The "order" entries on the symbol that went out under the client id.
    std::vector<int64_t> orders_named(std::string_view symbol, std::string_view client_id) const;

    // The compact text stored under "own_orders".
    std::string to_text() const;
    // The whole text, strictly; a missing "orders" reads as empty.
    static Result<OwnBook> from_text(std::string_view text);
    bool operator==(const OwnBook&) const = default;
};

Json to_json(const OwnOrder& o);
Json to_json(const OwnBook& b);
Status read_json(const json::Ctx& c, const json::Value& v, OwnKind& k);
Status read_json(const json::Ctx& c, const json::Value& v, OwnOrder& o);
Status read_json(const json::Ctx& c, const json::Value& v, OwnBook& b);

class OwnOrders {
  public:
    // Stores the book's text; failures are the saver's own business.
    using Saver = std::function<void(std::string)>;

    // Adds the entry unless (kind, id, symbol) is there (then only a client
    // id it lacked is added); prunes; saves.
    void record(OwnKind kind, std::string_view symbol, int64_t id, uint64_t at_ms,
                std::optional<std::string> client_id = std::nullopt);
    // Marks a conditional order settled (adding it when absent); prunes; saves.
    void settle_algo(std::string_view symbol, int64_t algo_id,
                     std::optional<int64_t> actual_order_id, uint64_t now_ms);
    // Start-up: the stored book first, then what was recorded before, and the
    // saver from now on. Unreadable or absent text starts from the memory
    // entries alone. Neither prunes nor saves. True when `stored` was absent
    // or readable.
    bool install(const std::optional<std::string>& stored, Saver saver);
    OwnBook snapshot() const;

  private:
    void prune_and_save(std::unique_lock<std::mutex>& book_lock, uint64_t now_ms);

    mutable std::mutex book_mu_;
    OwnBook book_;
    // Orders saves: a later change's text never lands before an earlier one's.
    std::mutex save_mu_;
    uint64_t next_seq_ = 0;
    uint64_t saved_seq_ = 0;
    mutable std::mutex saver_mu_;
    std::shared_ptr<Saver> saver_;
};

}  // namespace vorlo::exchange
