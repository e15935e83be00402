/*
 * Checks Base64Encode and Base64Decode against fixed vectors, by round trip and with pseudo-random
 * text. Decoding stops at the first character outside the standard alphabet, padding included, and
 * returns what the characters before it hold; it does not report an error.
 */
#include "Base/Base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

TEST(Base64, CodesTheStandardVectorsAndDecodesThemWithOrWithoutPadding)
{
    struct SCase
    {
        const char* text;
        const char* bytes;
    };
    const SCase cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"Zg", "f"},
        {"Zm8", "fo"},
        {"Zm9vYg", "foob"},
        {"Zm9vYmE", "fooba"},
        {"Z", ""},
        {"Zm9vY", "foo"}, // a lone trailing character adds nothing
    };
    for (const SCase& c : cases)
    {
        EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
        // The encoder always pads.
        if (std::string(c.text).size() % 4 == 0)
        {
            EXPECT_EQ(Base64Encode(c.bytes), c.text) << c.bytes;
        }
    }
}

TEST(Base64, KeepsEveryByteValue)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // Lengths 0 to 4 cover every remainder of the 3-byte groups; 256 brings in every byte value.
    for (size_t length : {0, 1, 2, 3, 4, 255, 256})
    {
        const std::string bytes = all.substr(0, length);
        EXPECT_EQ(Base64Decode(Base64Encode(bytes)), bytes) << length;
    }
    // Built with an explicit length, because the literal contains zero bytes.
    EXPECT_EQ(Base64Decode("AAD/"), std::string("\0\0\xff", 3));
}

TEST(Base64, StopsAtTheFirstCharacterOutsideTheAlphabet)
{
    struct SCase
    {
        std::string text;
        std::string bytes;
    };
    const SCase cases[] = {
        {"Zm9v YmFy", "foo"},
        {"Zm 9v", "f"}, // "Zm" decoded as the final group
        {"Zm9v\nYmFy", "foo"},
        {std::string("Zm9v\0YmFy", 9), "foo"},
        {"Zm9v\xc3\xa9YmFy", "foo"},
        {"Zm-9", "f"}, // the URL-safe alphabet is not accepted
        {"Zg=x", "f"},
        {"====", ""},
        {"=Zm9v", ""},
        {"Zm9v=YmFy", "foo"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;
}

TEST(Base64, HostileTextNeverDecodesPastWhatItHolds)
{
    // Random mixes of alphabet, padding and bytes outside it: the output is
    // always the decode of the longest clean prefix.
    uint32_t state = 12345;
    // A fixed start value makes each run identical. The low 8 bits are dropped because they repeat
    // quickly in a generator of this kind.
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int round = 0; round < 2000; ++round)
    {
        std::string text(next() % 64, '\0');
        for (char& ch : text)
            ch = next() % 8 == 0 ? static_cast<char>(next() & 0xff) : "AZaz09+/"[next() % 8];
        // Length of the leading run of alphabet characters. The cast matters: isalnum is undefined
        // for negative char values.
        size_t clean = 0;
        while (clean < text.size() && (std::isalnum(static_cast<unsigned char>(text[clean])) ||
                                       text[clean] == '+' || text[clean] == '/'))
            ++clean;
        const std::string decoded = Base64Decode(text);
        // Four characters make 3 bytes; a rest of 1, 2 or 3 characters adds 0, 1 or 2, so 7
        // characters give 21 / 4 = 5.
        ASSERT_EQ(decoded.size(), clean * 3 / 4) << round;
        ASSERT_EQ(decoded, Base64Decode(text.substr(0, clean))) << round;
    }
}
