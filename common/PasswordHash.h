#pragma once
// The program's password, kept only as a hash: "pbkdf2-sha256$<iterations>$<salt>$<key>"
// with salt (16 bytes) and key (32 bytes) in base64, made with PBKDF2-HMAC-SHA256.
#include <string>

namespace tepora {

inline constexpr int PasswordIterations = 200000;
inline constexpr int PasswordSaltBytes = 16;
inline constexpr int PasswordKeyBytes = 32;

// A hash of password with a fresh random salt; empty when the system gives no random
// bytes.
std::string MakePasswordHash(const std::string& password, int iterations = PasswordIterations);

// Whether text is a hash in the form above (at least PasswordIterations iterations, a
// salt of 16 bytes and a key of 32).
bool IsPasswordHash(const std::string& text);

// True when password gives hash (which must be a valid one).
bool PasswordMatches(const std::string& password, const std::string& hash);

} // namespace tepora
