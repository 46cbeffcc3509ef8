#pragma once
// Work whose answer stops mattering at some point (a preload at the quit) runs
// under a stop token: the requests a thread sends under it end as soon as the
// token is stopped, and the tasks it posts to the run time carry it along.
#include <stop_token>

namespace vorlo::cancel {

// The token in force on this thread; one that can never stop outside a scope.
std::stop_token current();

// Puts `token` in force on this thread for the scope's life.
class Scope {
  public:
    explicit Scope(std::stop_token token);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

  private:
    std::stop_token previous_;
};

}  // namespace vorlo::cancel
