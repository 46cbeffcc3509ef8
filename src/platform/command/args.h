#pragma once
// The arguments of one command call. Handlers read their JSON arguments
// first, in declared order, and return the first error unchanged; nothing
// may change before every argument has been read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "platform/json_reader.h"
#include "platform/result.h"

namespace vorlo::cmd {

// Records the keys a handler reads, for the check that every handler reads
// exactly its table row's keys in order. The first `serve` reads get a
// default value; the next one ends the handler with kProbeStop.
struct Probe {
    std::vector<std::string> read;
    size_t serve = 0;
};
inline constexpr std::string_view kProbeStop = "commandProbeStop";

class Args {
  public:
    Args(std::string_view command, const json::Value& payload, bool bytes_payload = false,
         Probe* probe = nullptr);

    // "invalid args `k` for command `c`: command c missing required key k" when absent.
    template <class T>
    Result<T> req(std::string_view key) const {
        if (probe_) {
            VORLO_TRY(probe(key));
            return T{};
        }
        const json::Value* v = nullptr;
        VORLO_TRY(lookup(key, /*required=*/true, v));
        T out{};
        json::Ctx ctx;
        auto st = json::read_value(ctx, *v, out);
        if (!st) return Err{invalid(key, st.error())};
        return out;
    }

    // Absent key or null: nullopt.
    template <class T>
    Result<std::optional<T>> opt(std::string_view key) const {
        if (probe_) {
            VORLO_TRY(probe(key));
            return std::optional<T>{};
        }
        const json::Value* v = nullptr;
        VORLO_TRY(lookup(key, /*required=*/false, v));
        if (!v || v->is_null()) return std::optional<T>{};
        T out{};
        json::Ctx ctx;
        auto st = json::read_value(ctx, *v, out);
        if (!st) return Err{invalid(key, st.error())};
        return std::optional<T>(std::move(out));
    }

    const json::Value& payload() const { return payload_; }
    std::string_view command() const { return command_; }
    // "invalid args `{key}` for command `{command}`: {detail}"
    std::string invalid(std::string_view key, std::string_view detail) const;

  private:
    Status lookup(std::string_view key, bool required, const json::Value*& out) const;
    Status probe(std::string_view key) const;
    std::string command_;
    const json::Value& payload_;
    bool bytes_;
    Probe* probe_;
};

}  // namespace vorlo::cmd
