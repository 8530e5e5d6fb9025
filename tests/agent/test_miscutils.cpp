#include "agent/MiscUtils.h"

#include <gtest/gtest.h>

TEST(MiscUtils, ReplaceAll)
{
    struct Case
    {
        const char* text;
        const char* search;
        const char* replacement;
        const char* expected;
    };
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"},
        {"aaa", "", "x", "aaa"},
        {"abab", "ab", "", ""},
        {"line1\nline2\n", "\n", "\n\t", "line1\n\tline2\n\t"},
        {"Abc", "a", "x", "Abc"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        std::string& result = MiscUtils::replaceAll(text, c.search, c.replacement);
        EXPECT_EQ(&result, &text);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.search;
    }
}
