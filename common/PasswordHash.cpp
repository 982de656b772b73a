#include "common/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <charconv>
#include <vector>

namespace tepora {

namespace {

const char Scheme[] = "pbkdf2-sha256";

std::string Base64(const unsigned char* data, size_t size)
{
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

// Decodes base64 of exactly `want` bytes; false for anything else.
bool Unbase64(const std::string& text, size_t want, std::vector<unsigned char>& bytes)
{
    if (text.empty() || text.size() % 4 != 0 || text.size() > 4 * ((want + 2) / 3))
        return false;
    for (char ch : text)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '/' || ch == '='))
            return false;
    bytes.assign(text.size() / 4 * 3, 0);
    const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0)
        return false;
    size_t size = static_cast<size_t>(n);
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        --size; // EVP_DecodeBlock counts the padding as bytes
    if (size != want)
        return false;
    bytes.resize(size);
    return true;
}

struct Parsed {
    int iterations = 0;
    std::vector<unsigned char> salt, key;
};

bool Parse(const std::string& text, Parsed& p)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t dollar = text.find('$', start);
        parts.push_back(text.substr(start, dollar == std::string::npos ? std::string::npos : dollar - start));
        if (dollar == std::string::npos)
            break;
        start = dollar + 1;
    }
    if (parts.size() != 4 || parts[0] != Scheme)
        return false;
    const std::string& count = parts[1];
    const auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), p.iterations);
    if (ec != std::errc() || end != count.data() + count.size() || p.iterations < PasswordIterations)
        return false;
    return Unbase64(parts[2], PasswordSaltBytes, p.salt) && Unbase64(parts[3], PasswordKeyBytes, p.key);
}

bool DeriveKey(const std::string& password, const std::vector<unsigned char>& salt, int iterations,
               std::vector<unsigned char>& key)
{
    key.assign(PasswordKeyBytes, 0);
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                             static_cast<int>(salt.size()), iterations, EVP_sha256(), PasswordKeyBytes,
                             key.data()) == 1;
}

} // namespace

std::string MakePasswordHash(const std::string& password, int iterations)
{
    if (iterations < PasswordIterations)
        iterations = PasswordIterations;
    std::vector<unsigned char> salt(PasswordSaltBytes), key;
    if (RAND_bytes(salt.data(), PasswordSaltBytes) != 1 || !DeriveKey(password, salt, iterations, key))
        return std::string();
    return std::string(Scheme) + "$" + std::to_string(iterations) + "$" + Base64(salt.data(), salt.size()) + "$" +
           Base64(key.data(), key.size());
}

bool IsPasswordHash(const std::string& text)
{
    Parsed p;
    return Parse(text, p);
}

bool PasswordMatches(const std::string& password, const std::string& hash)
{
    Parsed p;
    std::vector<unsigned char> key;
    if (!Parse(hash, p) || !DeriveKey(password, p.salt, p.iterations, key))
        return false;
    return CRYPTO_memcmp(key.data(), p.key.data(), key.size()) == 0;
}

} // namespace tepora
