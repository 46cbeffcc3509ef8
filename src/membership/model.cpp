#include "membership/model.h"

namespace vorlo::membership::model {

PersistedSession PersistedSession::from_session(std::string refresh_token, const AuthUser& user) {
    return PersistedSession{.refresh_token = std::move(refresh_token),
                            .id = user.id,
                            .email = user.email,
                            .role = user.role,
                            .display_name = user.display_name};
}

AuthUser PersistedSession::user() const {
    return AuthUser{.id = id, .email = email, .role = role, .display_name = display_name};
}

Status read_json(const json::Ctx& c, const json::Value& v, AuthUser& out) {
    return json::ObjectReader(c, v, "AuthUser")
        .req("id", out.id)
        .req("email", out.email)
        .def("role", out.role)
        .def("display_name", out.display_name)
        .finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, LoginResponse& out) {
    return json::ObjectReader(c, v, "LoginResponse")
        .req("access_token", out.access_token)
        .req("refresh_token", out.refresh_token)
        .req("user", out.user)
        .opt("expires_in", out.expires_in)
        .finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, TokenResponse& out) {
    return json::ObjectReader(c, v, "TokenResponse")
        .req("access_token", out.access_token)
        .req("refresh_token", out.refresh_token)
        .opt("expires_in", out.expires_in)
        .finish();
}

Status read_json(const json::Ctx& c, const json::Value& v, PersistedSession& out) {
    return json::ObjectReader(c, v, "PersistedSession")
        .req("refresh_token", out.refresh_token)
        .req("id", out.id)
        .req("email", out.email)
        .def("role", out.role)
        .req("display_name", out.display_name)
        .finish();
}

std::string to_text(const PersistedSession& s) {
    Json j = Json::object();
    j["refresh_token"] = s.refresh_token;
    j["id"] = s.id;
    j["email"] = s.email;
    j["role"] = s.role;
    j["display_name"] = s.display_name;
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void to_json(Json& j, const MembershipView& v) {
    j = Json::object();
    j["authenticated"] = v.authenticated;
    if (v.email) j["email"] = *v.email;
    if (v.display_name) j["displayName"] = *v.display_name;
    j["admin"] = v.admin;
}

}  // namespace vorlo::membership::model
