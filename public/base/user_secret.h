// Sealing of secrets at rest for the current OS user (saved login passwords,
// the hub's tokens): AES-256-GCM with a 32-byte per-user key kept in a key file
// of mode 0600 in a folder of mode 0700, made on first use.
//
// A sealed value is the marker "vtsec1:" followed by the Base64 of
// nonce (12 bytes) | ciphertext | tag (16 bytes). `context` is bound in as
// associated data: a value sealed under one context does not open under
// another (an empty context seals exactly as one without).
//
// Opening: a value without the marker is a plain value written before
// sealing existed and is returned as it is; a marked value that does not open
// (another key, changed bytes, another context) gives "", never the marked text.
//
// Thread-safe; two processes making the key file at once end up with one key
// (the loser reads the winner's).
#pragma once

#include <string>
#include <string_view>

namespace Vantor {

inline constexpr std::string_view kSealedMarker = "vtsec1:";

bool IsSealedValue(std::string_view stored);
// "" stays ""; otherwise the marked sealed text, or "" when sealing failed
// (the plain text is never returned in its place).
std::string SealForUser(std::string_view plain, const std::string& keyPath,
                        std::string_view context = {});
std::string OpenForUser(std::string_view stored, const std::string& keyPath,
                        std::string_view context = {});

}  // namespace Vantor
