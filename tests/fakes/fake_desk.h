#pragma once
// The paired desk as the tests play it: seals commands with the pairing key
// and reads the app's envelopes back.
#include <optional>
#include <string>

#include "ovald-link/envelope.h"
#include "platform/crypto.h"
#include "platform/json.h"

namespace vorlo::link::testing {

class Desk {
  public:
    Desk(ovald_link::PairingKey key, std::string desk_id)
        : key_(std::move(key)), desk_id_(std::move(desk_id)) {}

    // The key and desk id of a pairing payload.
    static std::optional<Desk> from_payload(std::string_view payload) {
        const auto desk_at = payload.find("&desk=");
        const auto k_at = payload.find("&k=");
        if (desk_at == std::string_view::npos || k_at == std::string_view::npos)
            return std::nullopt;
        std::string k(payload.substr(k_at + 3));
        for (char& c : k) c = c == '-' ? '+' : c == '_' ? '/' : c;
        while (k.size() % 4) k.push_back('=');
        auto bytes = crypto::base64_decode_strict(k);
        if (!bytes) return std::nullopt;
        auto key = ovald_link::PairingKey::from_bytes(*bytes);
        if (!key) return std::nullopt;
        return Desk(std::move(*key), std::string(payload.substr(desk_at + 6, k_at - desk_at - 6)));
    }

    std::string command(const std::string& payload, uint64_t at_ms) {
        return *ovald_link::envelope_text(
            ovald_link::seal_text(key_, desk_id_, epoch_, ++seq_, at_ms, payload));
    }
    uint64_t seq() const { return seq_; }

    // The payload of one of the app's frames after its signature checked.
    std::optional<Json> open(const std::string& frame, uint64_t now_ms) const {
        auto env = ovald_link::read_envelope(frame);
        if (!env || env->desk_id != desk_id_) return std::nullopt;
        if (!ovald_link::verify(key_, now_ms, *env)) return std::nullopt;
        return Json::parse(env->payload);
    }

  private:
    ovald_link::PairingKey key_;
    std::string desk_id_;
    uint64_t epoch_ = 77;
    uint64_t seq_ = 0;
};

}  // namespace vorlo::link::testing
