#include "membership/client.h"

#include <cstdio>

#include "platform/json_value.h"
#include "platform/text.h"

namespace vorlo::membership::client {

namespace {

bool is_2xx(long status) {
    return status >= 200 && status <= 299;
}

std::string url(std::string_view base, std::string_view path) {
    std::string out(base);
    out += path;
    return out;
}

// A JSON string literal of `s` appended to a secret buffer, so the password
// never passes through an ordinary string on its way into the body.
void append_json_string(SecretString& out, std::string_view s) {
    out.push_back('"');
    for (unsigned char ch : s) {
        switch (ch) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\r':
                out.append("\\r");
                break;
            case '\t':
                out.append("\\t");
                break;
            default:
                if (ch < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", ch);
                    out.append(buf);
                } else {
                    out.push_back(static_cast<char>(ch));
                }
        }
    }
    out.push_back('"');
}

// Sends the request and wipes its body (which may hold a password or a
// refresh token) and headers once it is done.
http::Outcome send_wiped(http::Transport& http, http::Request& req) {
    auto out = http.send(req);
    wipe_std_string(req.body);
    for (auto& [name, value] : req.headers) wipe_std_string(value);
    return out;
}

http::Request json_post(std::string u, std::string body) {
    http::Request req;
    req.method = "POST";
    req.url = std::move(u);
    req.headers = {{"Content-Type", "application/json"}};
    req.body = std::move(body);
    return req;
}

}  // namespace

std::string RefreshError::into_message() const {
    return is_expired() ? std::string("sessionExpired") : code;
}

std::string bearer(std::string_view token) {
    std::string out = "Bearer ";
    out += token;
    return out;
}

std::string error_code(long status, std::string_view body) {
    if (auto v = json::parse(body); v.ok() && v->is_object()) {
        if (const auto* e = v->find("error"); e && e->is_string() && !trim_ws(e->s).empty()) {
            auto clean = strip_controls(e->s);
            if (!trim_ws(clean).empty())
                return err_code("serverRejected", first_codepoints(clean, kMaxRefusalChars));
        }
    }
    return err_code("requestFailed", std::to_string(status));
}

Result<model::LoginResponse> parse_login_body(std::string_view body) {
    auto v = json::parse(body);
    if (!v) return Err{"unexpectedResponse|login"};
    if (v->is_object()) {
        if (const auto* tf = v->find("two_factor_required");
            tf && tf->type == json::Type::Bool && tf->b)
            return Err{std::string(kTwoFactor)};
    }
    json::Ctx c(body);
    model::LoginResponse out;
    if (!json::read_value(c, *v, out)) return Err{"unexpectedResponse|login"};
    return out;
}

Result<model::LoginResponse> login(http::Transport& http, std::string_view base,
                                   std::string_view email, const SecretString& password) {
    if (!http::credential_safe_url(base)) return Err{std::string(kInsecureBase)};
    SecretString body;
    body.append("{\"email\":");
    append_json_string(body, email);
    body.append(",\"password\":");
    append_json_string(body, password.view());
    body.push_back('}');
    auto req = json_post(url(base, "/api/v1/auth/login"), std::string(body.view()));
    auto out = send_wiped(http, req);
    if (!out) return Err{std::string(kUnreachable)};
    const auto& resp = out.response();
    if (is_2xx(resp.status)) return parse_login_body(resp.body);
    return Err{error_code(resp.status, resp.body)};
}

Result<model::TokenResponse, RefreshError> refresh(http::Transport& http, std::string_view base,
                                                   std::string_view refresh_token) {
    using R = Result<model::TokenResponse, RefreshError>;
    if (!http::credential_safe_url(base))
        return R::err(RefreshError::failed(std::string(kInsecureBase)));
    SecretString body;
    body.append("{\"refresh_token\":");
    append_json_string(body, refresh_token);
    body.push_back('}');
    auto req = json_post(url(base, "/api/v1/auth/refresh"), std::string(body.view()));
    auto out = send_wiped(http, req);
    if (!out) return R::err(RefreshError::failed(std::string(kUnreachable)));
    const auto status = out->status;
    if (status == 400 || status == 401 || status == 403) return R::err(RefreshError::expired());
    if (!is_2xx(status))
        return R::err(RefreshError::failed(err_code("refreshFailed", std::to_string(status))));
    auto parsed = json::read_text<model::TokenResponse>(out->body);
    if (!parsed) return R::err(RefreshError::failed("unexpectedResponse|refresh"));
    return std::move(parsed).value();
}

Result<model::AuthUser> me(http::Transport& http, std::string_view base,
                           std::string_view access_token) {
    if (!http::credential_safe_url(base)) return Err{std::string(kInsecureBase)};
    http::Request req;
    req.url = url(base, "/api/v1/auth/me");
    req.headers = {{"Authorization", bearer(access_token)}};
    auto out = send_wiped(http, req);
    if (!out) return Err{std::string(kUnreachable)};
    if (!is_2xx(out->status)) return Err{"accountLookupFailed"};
    auto parsed = json::read_text<model::AuthUser>(out->body);
    if (!parsed) return Err{"unexpectedResponse|account"};
    return std::move(parsed).value();
}

}  // namespace vorlo::membership::client
