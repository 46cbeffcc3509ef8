/*
 * Connects the page's risk commands to the risk manager. A registered handler reads its arguments,
 * checks that there is a manager and calls a free function; for a setter that function finds the
 * data directory and then has the manager save and apply the change. The first error on this path
 * ends the command and becomes its answer.
 */
#include "risk/commands.h"

namespace vorlo::risk::commands {

namespace {

// Answered before the setup made the manager; the page retries.
constexpr const char* kNotLoaded = "riskNotLoaded";

}  // namespace

// Answers a copy of the path. The setters below call this before they touch the manager, so
// without a directory to save in they change nothing.
Result<std::filesystem::path> data_dir(const DataDir& dir) {
    if (!dir.path()) return Err{"appDataDirUnavailable"};
    return *dir.path();
}

Json risk_get(const RiskManager& m) {
    return Json(m.state());
}

Result<Json> risk_set_level(const DataDir& dir, RiskManager& m, model::RiskLevel level) {
    VORLO_ASSIGN_OR_RETURN(auto d, data_dir(dir));
    VORLO_ASSIGN_OR_RETURN(auto s, m.set_level(d, level));
    return Json(s);
}

Result<Json> risk_set_balance(const DataDir& dir, RiskManager& m, double balance) {
    VORLO_ASSIGN_OR_RETURN(auto d, data_dir(dir));
    VORLO_ASSIGN_OR_RETURN(auto s, m.set_balance(d, balance));
    return Json(s);
}

Result<Json> risk_set_close_on_stop(const DataDir& dir, RiskManager& m, bool close) {
    VORLO_ASSIGN_OR_RETURN(auto d, data_dir(dir));
    VORLO_ASSIGN_OR_RETURN(auto s, m.set_close_on_stop(d, close));
    return Json(s);
}

Result<Json> risk_set_daily_loss(const DataDir& dir, RiskManager& m, std::optional<double> pct) {
    VORLO_ASSIGN_OR_RETURN(auto d, data_dir(dir));
    VORLO_ASSIGN_OR_RETURN(auto s, m.set_daily_loss_override(d, pct));
    return Json(s);
}

Result<Json> risk_set_view_thresholds(const DataDir& dir, RiskManager& m,
                                      const model::ViewThresholds& t) {
    VORLO_ASSIGN_OR_RETURN(auto d, data_dir(dir));
    VORLO_ASSIGN_OR_RETURN(auto s, m.set_view_thresholds(d, t));
    return Json(s);
}

// The setters' handlers hold `dir` by reference, so it must outlive every call made through the
// registry. `manager` is copied into the handlers and needs no such care.
void register_risk_commands(cmd::Registry& r, ManagerRef manager, const DataDir& dir) {
    auto with = [manager](auto&& body) {
        // `manager` is called again for each command, not once at registration, so a handler that
        // answered riskNotLoaded works as soon as a manager exists.
        return [manager, body](const cmd::Args& args) -> Result<Json> {
            return body(args, manager());
        };
    };
    r.add("risk_get", with([](const cmd::Args&, RiskManager* m) -> Result<Json> {
              if (!m) return Err{kNotLoaded};
              return risk_get(*m);
          }));
    r.add("risk_set_level", with([&dir](const cmd::Args& a, RiskManager* m) -> Result<Json> {
              // Arguments are read before the null check, so a bad `level` gets its own error even
              // while there is no manager. The other setters keep this order.
              VORLO_ASSIGN_OR_RETURN(auto level, a.req<model::RiskLevel>("level"));
              if (!m) return Err{kNotLoaded};
              return risk_set_level(dir, *m, level);
          }));
    r.add("risk_set_balance", with([&dir](const cmd::Args& a, RiskManager* m) -> Result<Json> {
              VORLO_ASSIGN_OR_RETURN(auto balance, a.req<double>("balance"));
              if (!m) return Err{kNotLoaded};
              return risk_set_balance(dir, *m, balance);
          }));
    r.add("risk_set_close_on_stop",
          with([&dir](const cmd::Args& a, RiskManager* m) -> Result<Json> {
              VORLO_ASSIGN_OR_RETURN(auto close, a.req<bool>("close"));
              if (!m) return Err{kNotLoaded};
              return risk_set_close_on_stop(dir, *m, close);
          }));
    r.add("risk_set_daily_loss", with([&dir](const cmd::Args& a, RiskManager* m) -> Result<Json> {
              // None is a valid value here: it is passed on and clears the override.
              VORLO_ASSIGN_OR_RETURN(auto pct, a.opt<double>("pct"));
              if (!m) return Err{kNotLoaded};
              return risk_set_daily_loss(dir, *m, pct);
          }));
    r.add("risk_set_view_thresholds",
          with([&dir](const cmd::Args& a, RiskManager* m) -> Result<Json> {
              VORLO_ASSIGN_OR_RETURN(auto t, a.req<model::ViewThresholds>("thresholds"));
              if (!m) return Err{kNotLoaded};
              return risk_set_view_thresholds(dir, *m, t);
          }));
}

}  // namespace vorlo::risk::commands
