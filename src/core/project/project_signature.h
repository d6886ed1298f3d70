#pragma once
// HMAC-SHA-256 signatures of project payloads, over their canonical bytes.
// The key comes from the caller (the built-in setting by default), so tests
// sign fixtures of their own.
#include <string>
#include <string_view>

#include "core/config/config.h"
#include "core/records/value.h"

namespace mirvalto::project {

// 64 lower-case hexadecimal digits. Throws std::invalid_argument when the
// payload has no canonical form.
std::string sign_payload(const Value& payload, std::string_view key = config::PROJECT_INTEGRITY_KEY);

// The stored signature text, white space at both ends ignored and letter case
// ignored, against the payload's own signature, compared in constant time.
// An empty signature or a payload without canonical form fails.
bool verify_signature(const Value& payload, std::string_view signature_text,
                      std::string_view key = config::PROJECT_INTEGRITY_KEY);

}  // namespace mirvalto::project
