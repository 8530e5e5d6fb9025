#pragma once

#include <string>

namespace testsupport {

// "08 02 10 01" -> the four bytes; blanks are ignored. Asserts on bad digits.
std::string fromHex(const std::string& hex);

// The bytes as upper-case pairs joined by blanks, for readable failures.
std::string toHex(const std::string& bytes);

} // namespace testsupport
