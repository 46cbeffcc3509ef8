#include "platform/cancel.h"

#include <utility>

namespace vorlo::cancel {

namespace {
thread_local std::stop_token t_current;
}  // namespace

std::stop_token current() {
    return t_current;
}

Scope::Scope(std::stop_token token) : previous_(std::exchange(t_current, std::move(token))) {}

Scope::~Scope() {
    t_current = std::move(previous_);
}

}  // namespace vorlo::cancel
