#pragma once
// The official bot's relay on the product web service ("/api/fenu/tg"): its
// four requests with the signed-in account's token, the readers of their
// replies, the mapping of every failure to a page code, the paced send, and
// the small outbox that keeps official lines through a short outage.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http.h"
#include "telegram/manager.h"
#include "telegram/settings.h"
#include "tvlink/api.h"

namespace vorlo::telegram {

inline constexpr std::string_view kRelayPath = "/api/fenu/tg";

namespace official {

using tvlink::api::ApiError;
template <class T>
using ApiResult = tvlink::api::ApiResult<T>;

// The reply body of one request, or the failure as a code.
ApiResult<std::string> call(http::Transport& client, const http::Request& req);
ApiError error_of(long status, std::string_view body);
Result<json::Value> parse_json(std::string_view body);
Result<LinkReply> parse_link(std::string_view body, uint64_t now_ms);
Result<ServerView> parse_view(std::string_view body);
// "https://t.me/" and no white space anywhere.
bool is_telegram_link(std::string_view text);
// "tvSignedOut" reads "tgSignedOut" here.
ApiError official_code(ApiError e);

// The relay requests under the token rule; errors already through
// official_code.
ApiResult<ServerView> status(TelegramManager& m);
ApiResult<LinkReply> link(TelegramManager& m);
ApiResult<bool> unlink(TelegramManager& m);

}  // namespace official

namespace tasks {

// One text through the send gate and the relay.
official::ApiResult<bool> official_send(TelegramManager& m, std::string_view text);
// Queues the lines and drains the outbox (also with no lines: a retry).
void queue_official(TelegramManager& m, std::vector<std::string> lines);
void drain_official(TelegramManager& m);

}  // namespace tasks

}  // namespace vorlo::telegram
