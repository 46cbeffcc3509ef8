#pragma once
// The real fills of every live mirror (table strategy_live_fills, created
// outside the schema migration), the client ids of mirror opens, and the
// two questions with which the rest of the system respects a mirror.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "bot/strategy_live/env.h"
#include "platform/result.h"
#include "store/db.h"

namespace vorlo::bot::strategy_live {

// "os" + the last 8 characters of the bot id + "-{seq}-{order}".
std::string client_id(const std::string& bot_id, uint32_t seq, uint32_t order_n);

// Creates the table and its index when they are missing.
Status ensure_table(store::Db& db);

// Writes one real fill, after any fills an earlier write could not take,
// all in one transaction. A failed write keeps them all for the next one,
// with a strategy note "liveFillWriteFailed": a fill is never dropped.
void record_fill(const LiveEnv& env, const std::string& bot_id, uint32_t seq,
                 std::optional<std::string> client, int64_t order_id, double signed_qty,
                 double price, std::string_view kind);

// Writes fills an earlier write could not take.
void flush_fills(const LiveEnv& env);

// The client id an "external" fill carries when the mirror's own stop made
// it: the name the bot's stops go out under (exchange::mirror_owner). Fills
// not its own, and every "external" fill written before, carry none.
std::string own_stop_fill_client(const std::string& bot_id);

// The summed quantity of the bot's fills of one cycle, counting fills not
// written yet; none when the table cannot be read. `own_only`: the fills of
// its own orders alone (opens, reductions, closes and its own stop's fill),
// without the "external" ones not its own.
std::optional<double> cycle_fill_qty(const LiveEnv& env, const std::string& bot_id, uint32_t seq,
                                     bool own_only = false);

// The venue order ids the bot's fills book, counting fills not written
// yet; none when the table cannot be read. `own_only` as above.
std::optional<std::set<int64_t>> booked_order_ids(const LiveEnv& env, const std::string& bot_id,
                                                  bool own_only = false);

// A live strategy bot holds the symbol (exact bytes): its mirror is on or
// still holds a synced quantity, and the bot exists.
bool owns_symbol(const LiveEnv& env, std::string_view symbol);
// The bot is tied to a live mirror: on, or a synced or real quantity.
bool locks_bot(const LiveEnv& env, const std::string& bot_id);

}  // namespace vorlo::bot::strategy_live
