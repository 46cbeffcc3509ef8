#include "platform/command/args.h"

namespace vorlo::cmd {

Args::Args(std::string_view command, const json::Value& payload, bool bytes_payload, Probe* probe)
    : command_(command), payload_(payload), bytes_(bytes_payload), probe_(probe) {}

std::string Args::invalid(std::string_view key, std::string_view detail) const {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command_;
    out += "`: ";
    out += detail;
    return out;
}

Status Args::probe(std::string_view key) const {
    probe_->read.emplace_back(key);
    if (probe_->read.size() > probe_->serve) return Err{std::string(kProbeStop)};
    return {};
}

Status Args::lookup(std::string_view key, bool required, const json::Value*& out) const {
    out = nullptr;
    if (bytes_) {
        return Err{invalid(key, "command " + command_ + " expected a value for key " +
                                    std::string(key) + " but the IPC call used a bytes payload")};
    }
    if (payload_.is_object()) {
        // The last of repeated members counts, as for any JSON consumer.
        for (const auto& [k, v] : payload_.members) {
            if (k == key) out = &v;
        }
    }
    if (!out && required) {
        return Err{
            invalid(key, "command " + command_ + " missing required key " + std::string(key))};
    }
    return {};
}

}  // namespace vorlo::cmd
