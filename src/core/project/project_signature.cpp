/*
 * Signs payloads with a keyed hash of their canonical bytes and checks stored signature text
 * against that. Checking recomputes the signature through the same signing function, so both sides
 * hash the same form of the payload.
 */
#include "core/project/project_signature.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <stdexcept>

#include "core/project/canonical_json.h"

namespace mirvalto::project {

std::string sign_payload(const Value& payload, std::string_view key) {
    const std::string bytes = canonical_json_bytes(payload);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), mac, &mac_len))
        throw std::runtime_error("HMAC-SHA-256 failed");
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(mac_len * 2);
    for (unsigned int i = 0; i < mac_len; ++i) {
        // High half of the byte first: 0xA7 becomes "a7".
        out.push_back(hex[mac[i] >> 4]);
        out.push_back(hex[mac[i] & 0x0F]);
    }
    return out;
}

bool verify_signature(const Value& payload, std::string_view signature_text, std::string_view key) {
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!signature_text.empty() && blank(signature_text.front())) signature_text.remove_prefix(1);
    while (!signature_text.empty() && blank(signature_text.back())) signature_text.remove_suffix(1);
    if (signature_text.empty()) return false;
    std::string given(signature_text);
    for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string expected;
    try {
        // Only a payload without canonical form counts as a failed check here; the
        // std::runtime_error of a failed HMAC passes on to the caller.
        expected = sign_payload(payload, key);
    } catch (const std::invalid_argument&) {
        return false;
    }
    // CRYPTO_memcmp reads expected.size() bytes from both buffers, so a shorter text must be
    // turned away first.
    if (given.size() != expected.size()) return false;
    return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

}  // namespace mirvalto::project
