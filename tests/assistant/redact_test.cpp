#include "assistant/redact.h"

#include <gtest/gtest.h>

#include <string>

namespace vorlo::assistant::redact {
namespace {

struct Case {
    const char* what;
    std::string in;
    std::string out;
};

TEST(MaskSecrets, TableOfTexts) {
    const std::string M = "[hidden key]";
    const Case cases[] = {
        {"plain text stays byte for byte", "Hello, how are my bots doing? ü ş 🙂",
         "Hello, how are my bots doing? ü ş 🙂"},
        {"private-key block between text",
         "before\n-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkq\n-----END PRIVATE KEY-----\nafter",
         "before\n" + M + "\nafter"},
        {"block without an end line swallows the rest",
         "x -----BEGIN RSA PRIVATE KEY-----\nMIIEvQIBADANBgkq\nmore", "x " + M},
        {"a certificate stays, a later private key goes",
         "-----BEGIN CERTIFICATE-----\nabc\n-----END CERTIFICATE-----\n"
         "-----BEGIN EC PRIVATE KEY-----\nzz\n-----END EC PRIVATE KEY----- tail",
         "-----BEGIN CERTIFICATE-----\nabc\n-----END CERTIFICATE-----\n" + M + " tail"},
        {"gateway-shaped token of 20 characters", "use sk-or-v1-abcdefghijk now",
         "use " + M + " now"},
        {"gateway-shaped token of 19 characters stays", "use sk-or-v1-abcdefghij now",
         "use sk-or-v1-abcdefghij now"},
        {"prefix check ignores case", "SK_abcdefghijklmnopq", M},
        {"lower-case identifier", "id 12345678-1234-1234-1234-123456789012.", "id " + M + "."},
        {"upper-case identifier", "ABCDEF12-ABCD-ABCD-ABCD-ABCDEF123456", M},
        {"identifier with a short group stays", "12345678-1234-1234-1234-12345678901",
         "12345678-1234-1234-1234-12345678901"},
        {"identifier with a non-hex character stays", "12345678-1234-1234-1234-12345678901g",
         "12345678-1234-1234-1234-12345678901g"},
        {"random Base64 with its fill", "x aB3dE5gH7jK9mN1pQ3sT5vW7yZ9bC1eF3hJ5kL7n== y",
         "x " + M + " y"},
        {"long word without class changes stays", "abcdefghijklmnop-qrstuvwxyzabcdef",
         "abcdefghijklmnop-qrstuvwxyzabcdef"},
        {"32 alternating letters and digits", "a1b2c3d4e5f6g7h8i9j0k1l2m3n4o5p6", M},
        {"inline password value", "password=abcd", "password=" + M},
        {"inline value of three characters stays", "password=abc", "password=abc"},
        {"separator after the word", "Password: hello", "Password: " + M},
        {"no separator, plain short word stays", "password hello", "password hello"},
        {"no separator, word with a digit", "password hello12", "password " + M},
        {"qualifier and filler before the value", "my api key is abcd1234", "my api key is " + M},
        {"key without qualifier or separator", "key abcd1234", "key abcd1234"},
        {"key with a colon", "key: abcd", "key: " + M},
        {"Turkish word with a colon", "şifre: abcd", "şifre: " + M},
        {"Turkish words in upper case", "API ANAHTARIM şudur Xy7pQ2rs", "API ANAHTARIM şudur " + M},
        {"quoted inline value keeps the comma and closing quote", "password='abcd1234', next",
         "password=" + M + "', next"},
        {"inline key word without qualifier", "key=abcd", "key=" + M},
        {"api_key inline", "api_key=abcdefgh", "api_key=" + M},
        {"a value already hidden is not hidden again", "key: sk-or-v1-abcdefghijklmnop",
         "key: " + M},
        {"trigger as the last word", "what is my password", "what is my password"},
        {"three fillers, then the value", "password is is is abcd1234x", "password is is is " + M},
        {"after three fillers a filler is the candidate", "password is is is is",
         "password is is is is"},
        {"after three fillers any word is taken", "password is is is Secret99",
         "password is is is " + M},
        {"a separate equals sign is a filler", "secret = abcd", "secret = " + M},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.in), c.out) << c.what;
}

TEST(MaskSecrets, TriggerWords) {
    EXPECT_TRUE(trigger("Passphrase", std::nullopt));
    EXPECT_TRUE(trigger("\"password\":", std::nullopt));
    EXPECT_TRUE(trigger("key", std::string_view("private")));
    EXPECT_TRUE(trigger("key=", std::nullopt));
    EXPECT_FALSE(trigger("key", std::nullopt));
    EXPECT_FALSE(trigger("keys", std::string_view("api")));
    EXPECT_TRUE(trigger("anahtar", std::string_view("Gizli")));
    EXPECT_FALSE(trigger("monkey", std::string_view("api")));
}

}  // namespace
}  // namespace vorlo::assistant::redact
