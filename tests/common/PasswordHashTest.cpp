// The password's hash: its form, a fresh salt each time, and what it accepts.
#include "common/PasswordHash.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>
#include <vector>

namespace tepora {
namespace {

std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t dollar; (dollar = text.find('$', start)) != std::string::npos; start = dollar + 1)
        parts.push_back(text.substr(start, dollar - start));
    parts.push_back(text.substr(start));
    return parts;
}

TEST(PasswordHashTest, FormAndCheck)
{
    const std::string hash = MakePasswordHash("37 degrees");
    const std::vector<std::string> parts = Split(hash);
    ASSERT_EQ(parts.size(), 4u) << hash;
    EXPECT_EQ(parts[0], "pbkdf2-sha256");
    EXPECT_EQ(parts[1], "200000");
    EXPECT_EQ(parts[2].size(), 24u); // 16 bytes in base64
    EXPECT_EQ(parts[3].size(), 44u); // 32 bytes in base64
    EXPECT_TRUE(IsPasswordHash(hash));
    EXPECT_TRUE(PasswordMatches("37 degrees", hash));
    for (const char* wrong : {"", "37 degree", "37 degrees ", "37 DEGREES"})
        EXPECT_FALSE(PasswordMatches(wrong, hash)) << wrong;
    const std::string again = MakePasswordHash("37 degrees");
    EXPECT_NE(Split(again)[2], parts[2]) << "a fresh salt";
    EXPECT_TRUE(PasswordMatches("37 degrees", again));
}

// A hash made elsewhere with the same function checks, so the form is the standard one.
TEST(PasswordHashTest, KeyIsPbkdf2HmacSha256OfTheSalt)
{
    const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char key[32];
    ASSERT_EQ(PKCS5_PBKDF2_HMAC("pw", 2, salt, 16, 250000, EVP_sha256(), 32, key), 1);
    unsigned char saltText[32] = {}, keyText[48] = {};
    EVP_EncodeBlock(saltText, salt, 16);
    EVP_EncodeBlock(keyText, key, 32);
    const std::string hash = std::string("pbkdf2-sha256$250000$") + reinterpret_cast<char*>(saltText) + "$" +
                             reinterpret_cast<char*>(keyText);
    EXPECT_TRUE(PasswordMatches("pw", hash));
    EXPECT_FALSE(PasswordMatches("pW", hash));
}

TEST(PasswordHashTest, WhatIsNoHash)
{
    const std::vector<std::string> parts = Split(MakePasswordHash("x"));
    const std::string& salt = parts[2];
    const std::string& key = parts[3];
    for (const std::string& bad : {
             std::string("plain text"),
             std::string(""),
             "pbkdf2-sha1$200000$" + salt + "$" + key,
             "pbkdf2-sha256$199999$" + salt + "$" + key, // too few iterations
             "pbkdf2-sha256$2e5$" + salt + "$" + key,
             "pbkdf2-sha256$$" + salt + "$" + key,
             "pbkdf2-sha256$200000$" + salt.substr(4) + "$" + key, // 13 bytes of salt
             "pbkdf2-sha256$200000$" + salt + "$" + key.substr(0, 40),
             "pbkdf2-sha256$200000$" + salt + "$" + key + "$",
             "pbkdf2-sha256$200000$" + salt + "$" + "*" + key.substr(1),
         }) {
        EXPECT_FALSE(IsPasswordHash(bad)) << bad;
        EXPECT_FALSE(PasswordMatches("x", bad)) << bad;
    }
}

} // namespace
} // namespace tepora
