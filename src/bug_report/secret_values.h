#pragma once

// Recognising credentials by their value, for what goes into a bug report:
// a secret may sit under a harmless name (a token pasted into the wrong
// setting, a password inside the service address), so names alone do not
// keep it out.

#include <string>
#include <string_view>
#include <vector>

namespace murmaline::bug_report {

// The credentials this program holds (the stored API key or device token);
// blank ones are dropped.
class KnownSecrets {
public:
    KnownSecrets() = default;
    explicit KnownSecrets(std::vector<std::string> values);

    // True when `text` contains one of them.
    bool found_in(std::string_view text) const;

private:
    std::vector<std::string> m_values;
};

// True for texts that look like a credential: an authorization header or
// its value ("Bearer …", "Basic …", "Token …"), a key with the service's
// prefix, or a JSON web token.
bool looks_like_credential(std::string_view text);

// The text with the user information of every address in it
// ("https://user:password@host/") replaced by "<redacted>".
std::string without_url_user_info(std::string_view text);

// What a text value becomes in a report: "<redacted>" when it is or holds a
// credential, else the text with addresses stripped of user information.
std::string redacted_text(std::string_view text, KnownSecrets const& secrets);

}
