#pragma once
// The content security policy of the page. The built-in policy names no
// script-src; serving an HTML document adds one with 'self' and the hashes
// of the bundled scripts and of the document's inline scripts.
#include <string>
#include <string_view>
#include <vector>

namespace vorlo::webview {

// Seven directives; `service_base` is the product web service
// ("https://host"), allowed for connect-src with its subdomains.
std::string base_policy(std::string_view service_base);

// The policy with script-src added (or extended) by "'self'" and `hashes`.
std::string policy_with_script_hashes(std::string_view policy,
                                      const std::vector<std::string>& hashes);

// "'sha256-" + Base64(SHA-256(bytes)) + "'".
std::string sha256_source(std::string_view bytes);

// The bodies of the inline scripts (no src attribute) of an HTML document,
// exactly as they stand between the tags.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace vorlo::webview
