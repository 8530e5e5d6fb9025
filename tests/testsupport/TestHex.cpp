/*
 * Converts between bytes and text written as pairs of hex digits, so tests can write expected
 * bytes readably and print them on failure.
 */
#include "TestHex.h"

#include <cassert>
#include <cctype>

namespace testsupport {

namespace {

int digit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Any character that is neither a decimal digit nor a letter from a to f, in either case,
    // fails this assert.
    assert(lower >= 'a' && lower <= 'f');
    return lower - 'a' + 10;
}

} // namespace

std::string fromHex(const std::string& hex)
{
    std::string out;
    int pending = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        if (pending < 0) {
            pending = digit(c);
        } else {
            // The first digit of a pair is the high nibble: "0A" gives 0*16+10 = 10, and "ff"
            // gives 255.
            out.push_back(static_cast<char>(pending * 16 + digit(c)));
            pending = -1;
        }
    }
    // An odd number of digits leaves one digit pending, which fails this assert.
    assert(pending < 0);
    return out;
}

std::string toHex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) {
            out.push_back(' ');
        }
        // The high nibble comes first, so byte 0x1F gives "1F".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

} // namespace testsupport
