// Console escaping against a terminal's controls: C0, DEL and C1 (as lone bytes and as
// the characters U+0080 to U+009F) come out as \xNN; valid UTF-8 text, and bytes no
// terminal takes as a control, stay as they are.

#include <gtest/gtest.h>

#include <string>

#include "shell/Console.h"

namespace {

TEST(EscapeForConsoleTest, ControlsAreEscapedAndTextIsKept) {
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", "ann", "ann"},
        {"C0 and DEL", "a\x1b[2J\x7f\n", "a\\x1b[2J\\x7f\\x0a"},
        {"a lone C1 byte (CSI)", "a\x9b" "2J", "a\\x9b2J"},
        {"every lone C1 byte's bounds", "\x80\x9f", "\\x80\\x9f"},
        {"U+009B, two bytes", "a\xc2\x9b" "2J", "a\\xc2\\x9b2J"},
        {"U+0080 and U+009F", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
        {"U+00A0 and U+00E9 stay", "\xc2\xa0\xc3\xa9", "\xc2\xa0\xc3\xa9"},
        {"three and four bytes stay", "\xe2\x82\xac\xf0\x9f\x98\x80", "\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"a C1 byte in a cut sequence", "\xe2\x9b", "\xe2\\x9b"},
        {"an overlong form's C1 byte", "\xe0\x82\x9b", "\xe0\\x82\\x9b"},
        {"a lead byte at the end", "ab\xc2", "ab\xc2"},
        {"a lead byte before a C0", "\xc2\x1b", "\xc2\\x1b"},
        {"Latin-1 letters stay", "caf\xe9", "caf\xe9"},
    };
    for (const Case& c : cases) EXPECT_EQ(escapeForConsole(c.in.c_str()), c.out) << c.what;
}

}  // namespace
