#include "vault/commands.h"

#include <algorithm>
#include <memory>

#include "platform/text.h"
#include "vault/file.h"

namespace vorlo::vault {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 2> kKeyTypeNames{"hmac", "ed25519"};

Status read_secret(const json::Ctx& c, const json::Value& v, SecretString& out) {
    std::string s;
    VORLO_TRY(json::read_value(c, v, s));
    out = SecretString::take(s);
    return {};
}

}  // namespace

Status read_json(const json::Ctx& c, const json::Value& v, KeyType& t) {
    VORLO_ASSIGN_OR_RETURN(auto i, json::read_enum_index(c, v, kKeyTypeNames));
    t = static_cast<KeyType>(i);
    return {};
}

Status read_json(const json::Ctx& c, const json::Value& v, AddCredentialInput& in) {
    json::ObjectReader rd(c, v, "AddCredentialInput");
    rd.req("exchangeId", in.exchange_id)
        .req("label", in.label)
        .custom("apiKey", true,
                [&in](const json::Ctx& c, const json::Value& v) {
                    return read_secret(c, v, in.api_key);
                })
        .custom("apiSecret", false,
                [&in](const json::Ctx& c, const json::Value& v) {
                    return read_secret(c, v, in.api_secret);
                })
        .custom("passphrase", false,
                [&in](const json::Ctx& c, const json::Value& v) -> Status {
                    if (v.is_null()) {
                        in.passphrase.reset();
                        return {};
                    }
                    SecretString s;
                    VORLO_TRY(read_secret(c, v, s));
                    in.passphrase = std::move(s);
                    return {};
                })
        .def("keyType", in.key_type)
        .array_form(3);
    return rd.finish();
}

Result<SecretString> secret_for(VaultManager& vault, const KeyChecker& checker,
                                const AddCredentialInput& in) {
    if (in.key_type == KeyType::Hmac) return in.api_secret;
    if (!checker.takes_ed25519_keys(in.exchange_id)) return Err{"keyTypeUnsupported"};
    auto seed = vault.pending_ed25519_seed();
    if (!seed) return Err{"ed25519NoPendingKey"};
    return std::move(*seed);
}

Result<fs::path> vault_path(const DataDir& data_dir) {
    if (!data_dir.path()) return Err{"appDataDirUnavailable"};
    return *data_dir.path() / kVaultFileName;
}

namespace {

uint64_t now_millis(const Clock& c) {
    int64_t t = c.now_ms();
    return t < 0 ? 0 : static_cast<uint64_t>(t);
}

bool is_idle_choice(uint64_t m) {
    return std::find(kIdleChoices.begin(), kIdleChoices.end(), m) != kIdleChoices.end();
}

// Reads a password argument into wiped memory.
Result<SecretString> read_password(const cmd::Args& a, std::string_view key) {
    VORLO_ASSIGN_OR_RETURN(auto r, a.req<std::string>(key));
    return SecretString::take(r);
}

class Commands {
  public:
    explicit Commands(const VaultCommandEnv& env) : e_(env) {}

    Result<Json> status() {
        VORLO_ASSIGN_OR_RETURN(auto path, vault_path(e_.data_dir));
        return Json(e_.vault.status(path));
    }
    Result<Json> list() {
        VORLO_ASSIGN_OR_RETURN(auto l, e_.vault.list());
        return Json(l);
    }
    void emit_auto_locked(const Json& status) {
        try {
            e_.events.emit("vault:auto-locked", status);
        } catch (const std::exception&) {
        }
    }

    Result<Json> create(const cmd::Args& a) {
        VORLO_ASSIGN_OR_RETURN(auto pw, read_password(a, "password"));
        if (codepoint_count(pw.view()) < kMinPasswordChars) return Err{"vaultPasswordTooShort|8"};
        auto path = vault_path(e_.data_dir);
        if (!path) return Err{path.error()};
        VORLO_TRY(e_.vault.create(*path, pw.view()));
        return status();
    }

    Result<Json> unlock(const cmd::Args& a) {
        VORLO_ASSIGN_OR_RETURN(auto pw, read_password(a, "password"));
        auto path = vault_path(e_.data_dir);
        if (!path) return Err{path.error()};
        VORLO_TRY(e_.vault.unlock(*path, pw.view()));
        if (e_.on_unlocked) e_.on_unlocked();
        return status();
    }

    Result<Json> lock() {
        if (e_.live.live_exposure()) return Err{"vaultBusyLive"};
        e_.vault.lock();
        return status();
    }

    Result<Json> touch() {
        bool locked = e_.vault.touch_if_unlocked();
        auto st = status();
        if (st && locked) emit_auto_locked(*st);
        return st;
    }

    Result<Json> change_password(const cmd::Args& a) {
        VORLO_ASSIGN_OR_RETURN(auto current, read_password(a, "current"));
        auto next = read_password(a, "newPassword");
        if (!next) return Err{next.error()};
        if (codepoint_count(next->view()) < kMinPasswordChars)
            return Err{"vaultPasswordTooShort|8"};
        if (next->view() == current.view()) return Err{"vaultPasswordUnchanged"};
        auto path = vault_path(e_.data_dir);
        if (!path) return Err{path.error()};
        VORLO_TRY(e_.vault.change_password(*path, current.view(), next->view()));
        e_.activity.record(VaultAction::PasswordChange);
        return status();
    }

    Result<Json> remove(const cmd::Args& a) {
        VORLO_ASSIGN_OR_RETURN(auto ex, a.req<std::string>("exchangeId"));
        auto label = a.req<std::string>("label");
        if (!label) return Err{label.error()};
        if (e_.live.live_exposure()) return Err{"vaultBusyLive"};
        auto path = vault_path(e_.data_dir);
        if (!path) return Err{path.error()};
        VORLO_TRY(e_.vault.remove(*path, ex, *label));
        e_.activity.record(VaultAction::Remove, ex, *label);
        return list();
    }

    Result<Json> rename(const cmd::Args& a) {
        VORLO_ASSIGN_OR_RETURN(auto ex, a.req<std::string>("exchangeId"));
        auto label = a.req<std::string>("label");
        if (!label) return Err{label.error()};
        auto new_label = a.req<std::string>("newLabel");
        if (!new_label) return Err{new_label.error()};
        auto path = vault_path(e_.data_dir);
        if (!path) return Err{path.error()};
        VORLO_TRY(e_.vault.rename(*path, ex, *label, *new_label));
        e_.activity.record(VaultAction::Rename, ex, trim_ws_copy(*new_label), *label);
        return list();
    }

    Result<Json> set_idle_minutes(const cmd::Args& a) {
        VORLO_ASSIGN_OR_RETURN(auto minutes, a.req<uint64_t>("minutes"));
        if (!is_idle_choice(minutes)) return Err{"vaultIdleInvalid"};
        if (!e_.data_dir.path()) return Err{"appDataDirUnavailable"};
        VORLO_TRY(e_.store.set_meta(kIdleMinutesMetaKey, std::to_string(minutes)));
        e_.vault.idle().set_budget(std::chrono::minutes(minutes));
        return status();
    }

    Result<Json> reset(const cmd::Args& a) {
        VORLO_ASSIGN_OR_RETURN(auto confirmation, a.req<std::string>("confirmation"));
        if (trim_ws(confirmation) != "RESET") return Err{"resetConfirmRequired|RESET"};
        auto path = vault_path(e_.data_dir);
        if (!path) return Err{path.error()};
        if (!e_.live.live_exposure()) {
            VORLO_TRY(e_.vault.reset(*path));
            e_.activity.record(VaultAction::Reset);
            return status();
        }
        // While live, only a vault that cannot be opened here any more goes.
        if (e_.vault.status(*path).state != VaultState::Locked || !e_.vault.salt_is_foreign(*path))
            return Err{"vaultResetBusyLive"};
        if (!e_.data_dir.path()) return Err{"storeDirFailed"};
        auto previous = e_.store.get_meta(kResetLiveAtMetaKey);
        if (!previous) return Err{previous.error()};
        uint64_t t = now_millis(e_.clock);
        VORLO_TRY(e_.store.set_meta(kResetLiveAtMetaKey, std::to_string(t)));
        auto st = e_.vault.reset(*path);
        if (!st) {
            (void)e_.store.set_meta(kResetLiveAtMetaKey, previous->value_or("0"));
            return Err{st.error()};
        }
        if (e_.set_live_reset_at) e_.set_live_reset_at(t);
        e_.activity.record(VaultAction::Reset);
        return status();
    }

    Result<Json> reveal(const cmd::Args& a) {
        VORLO_ASSIGN_OR_RETURN(auto ex, a.req<std::string>("exchangeId"));
        auto label = a.req<std::string>("label");
        if (!label) return Err{label.error()};
        auto pw = read_password(a, "password");
        if (!pw) return Err{pw.error()};
        auto r = e_.vault.reveal(ex, *label, pw->view());
        e_.activity.record(r ? VaultAction::Reveal : VaultAction::RevealRefused, ex, *label);
        if (!r && r.error() == "vaultRevealLockout") {
            if (e_.live.live_exposure()) return Err{"vaultRevealLockout"};
            e_.vault.lock();
            auto st = status();
            if (!st) return Err{st.error()};
            emit_auto_locked(*st);
            return Err{"vaultRevealLockout"};
        }
        if (!r) return Err{r.error()};
        return Json(*r);
    }

    // ---- the three commands that check a key with its exchange ----

    // The candidate with the facts of a passed check, or the check's code.
    Result<ExchangeCredential> verified(ExchangeCredential cand) {
        auto outcome = e_.key_checker->check_key(cand);
        if (outcome.kind != KeyCheckOutcome::Kind::Passed) return Err{outcome.code};
        cand.permission = outcome.facts.permission;
        cand.ip_restricted = outcome.facts.ip_restricted;
        cand.exchange_created_at = outcome.facts.exchange_created_at;
        return cand;
    }

    static ExchangeCredential candidate(AddCredentialInput& in, std::string label,
                                        SecretString secret) {
        ExchangeCredential c;
        c.exchange_id = in.exchange_id;
        c.label = std::move(label);
        c.api_key = in.api_key;
        c.api_secret = std::move(secret);
        if (in.passphrase && !in.passphrase->empty()) c.passphrase = *in.passphrase;
        c.permission = CredentialPermission::Unknown;
        c.key_type = in.key_type;
        return c;
    }

    Result<Json> add(const cmd::Args& a) {
        VORLO_ASSIGN_OR_RETURN(auto in, a.req<AddCredentialInput>("input"));
        auto label = checked_label(in.label);
        if (!label) return Err{label.error()};
        if (auto stored = e_.vault.label_in_use(in.exchange_id)) {
            if (*stored == *label) return Err{"credentialExists"};
            return Err{err_code("credentialExchangeTaken", *stored)};
        }
        auto secret = secret_for(e_.vault, *e_.key_checker, in);
        if (!secret) return Err{secret.error()};
        ExchangeCredential cand = candidate(in, *label, std::move(*secret));
        cand.added_at = now_millis(e_.clock);
        auto tested = verified(std::move(cand));
        if (!tested) return Err{tested.error()};
        auto path = vault_path(e_.data_dir);
        if (!path) return Err{path.error()};
        VORLO_TRY(e_.vault.add(*path, std::move(*tested)));
        e_.activity.record(VaultAction::Add, in.exchange_id, *label);
        if (in.key_type == KeyType::Ed25519) e_.vault.discard_ed25519();
        return list();
    }

    Result<Json> replace(const cmd::Args& a) {
        VORLO_ASSIGN_OR_RETURN(auto in, a.req<AddCredentialInput>("input"));
        if (e_.live.live_exposure()) return Err{"vaultBusyLive"};
        auto secret = secret_for(e_.vault, *e_.key_checker, in);
        if (!secret) return Err{secret.error()};
        ExchangeCredential cand = candidate(in, in.label, std::move(*secret));
        cand.added_at = 0;  // the stored key's is kept
        cand.updated_at = now_millis(e_.clock);
        auto tested = verified(std::move(cand));
        if (!tested) return Err{tested.error()};
        auto path = vault_path(e_.data_dir);
        if (!path) return Err{path.error()};
        VORLO_TRY(e_.vault.replace(*path, std::move(*tested)));
        e_.activity.record(VaultAction::Replace, in.exchange_id, in.label);
        if (in.key_type == KeyType::Ed25519) e_.vault.discard_ed25519();
        return list();
    }

    Result<Json> recheck(const cmd::Args& a) {
        VORLO_ASSIGN_OR_RETURN(auto ex, a.req<std::string>("exchangeId"));
        auto label = a.req<std::string>("label");
        if (!label) return Err{label.error()};
        auto stored = e_.vault.credential(ex);
        if (!stored || stored->label != *label) return Err{"credentialNotFound"};
        auto path = vault_path(e_.data_dir);
        if (!path) return Err{path.error()};
        e_.activity.record(VaultAction::Recheck, ex, *label);
        auto outcome = e_.key_checker->check_key(*stored);
        switch (outcome.kind) {
            case KeyCheckOutcome::Kind::Passed:
                VORLO_TRY(e_.vault.set_key_facts(*path, ex, *label, outcome.facts));
                return list();
            case KeyCheckOutcome::Kind::Refused:
                // The key loses its verified standing and keeps its other facts.
                VORLO_TRY(e_.vault.set_key_facts(
                    *path, ex, *label,
                    KeyFacts{std::nullopt, CredentialPermission::Unknown, std::nullopt}));
                return Err{outcome.code};
            case KeyCheckOutcome::Kind::Failed:
                break;
        }
        return Err{outcome.code};
    }

  private:
    VaultCommandEnv e_;
};

}  // namespace

void register_vault_commands(cmd::Registry& registry, const VaultCommandEnv& env) {
    auto c = std::make_shared<Commands>(env);
    auto& vault = env.vault;
    auto& activity = env.activity;
    registry.add("vault_status", [c](const cmd::Args&) { return c->status(); });
    registry.add("vault_create", [c](const cmd::Args& a) { return c->create(a); });
    registry.add("vault_unlock", [c](const cmd::Args& a) { return c->unlock(a); });
    registry.add("vault_lock", [c](const cmd::Args&) { return c->lock(); });
    registry.add("vault_touch", [c](const cmd::Args&) { return c->touch(); });
    registry.add("vault_list_credentials", [c](const cmd::Args&) { return c->list(); });
    registry.add("vault_change_password",
                 [c](const cmd::Args& a) { return c->change_password(a); });
    registry.add("vault_remove_credential", [c](const cmd::Args& a) { return c->remove(a); });
    registry.add("vault_rename_credential", [c](const cmd::Args& a) { return c->rename(a); });
    registry.add("vault_set_idle_minutes",
                 [c](const cmd::Args& a) { return c->set_idle_minutes(a); });
    registry.add("vault_reset", [c](const cmd::Args& a) { return c->reset(a); });
    registry.add("vault_reveal_credential", [c](const cmd::Args& a) { return c->reveal(a); });
    registry.add("vault_ed25519_generate", [&vault](const cmd::Args&) -> Result<Json> {
        VORLO_ASSIGN_OR_RETURN(auto pem, vault.generate_ed25519());
        return Json(pem);
    });
    registry.add("vault_ed25519_pending", [&vault](const cmd::Args&) -> Result<Json> {
        auto pem = vault.pending_ed25519_public();
        return pem ? Json(*pem) : Json(nullptr);
    });
    registry.add("vault_ed25519_discard", [&vault](const cmd::Args&) -> Result<Json> {
        vault.discard_ed25519();
        return Json(nullptr);
    });
    registry.add("vault_activity",
                 [&activity](const cmd::Args&) -> Result<Json> { return Json(activity.read()); });
    if (env.key_checker) {
        registry.add("vault_add_credential", [c](const cmd::Args& a) { return c->add(a); });
        registry.add("vault_replace_credential", [c](const cmd::Args& a) { return c->replace(a); });
        registry.add("vault_recheck_credential", [c](const cmd::Args& a) { return c->recheck(a); });
    }
}

void restore_idle_minutes(VaultManager& vault, MetaStore& store) {
    auto text = store.get_meta(kIdleMinutesMetaKey);
    if (!text || !*text) return;
    auto minutes = parse_u64(trim_ws(**text));
    if (!minutes || !is_idle_choice(*minutes)) return;
    vault.idle().set_budget(std::chrono::minutes(*minutes));
}

}  // namespace vorlo::vault
