/*
 * Drives the engine's token readers directly, without running a script. The first test sets the
 * cursor of a loaded context to the start of the input, takes one step and compares the result,
 * the remaining text and the line. The second calls the string scanner, which needs no context and
 * hands back its error as text.
 */
#include "ScriptEngineFixture.h"

#include <string_view>

namespace {

using namespace std::literals;

// Each step from a cursor on the input: what it read and what is left behind it.
TEST(ScriptEngineLexerTest, StepsReadTokensAndLeaveTheRest)
{
    CScriptHost host;
    const struct
    {
        const char* input;
        char step; // 'n' name, 'i' integer, 'k' keyword "do", 's' whitespace and comments
        bool found;
        U64 value; // name length or integer value
        const char* rest;
        U32 line;
    } cases[] = {
        {"  Target.ReadU32.x(1)", 'n', true, 16, "(1)", 1},
        {"_a1.2b c", 'n', true, 6, " c", 1},
        {"1abc", 'n', false, 0, "1abc", 1},
        {"12abc", 'i', true, 12, "abc", 1},
        {"0x1fG", 'i', true, 0x1F, "G", 1},
        {"0xg", 'i', false, 0, "0xg", 1},
        {"0X1", 'i', true, 0, "X1", 1},
        {"0x", 'i', false, 0, "0x", 1},
        {"18446744073709551616", 'i', true, 0, "", 1},
        {"0x1FFFFFFFFFFFFFFFF", 'i', true, 0xFFFFFFFFFFFFFFFFull, "", 1},
        {"do {", 'k', true, 0, " {", 1},
        {"do.x", 'k', false, 0, "do.x", 1},
        {"done", 'k', false, 0, "done", 1},
        {"do_", 'k', false, 0, "do_", 1},
        {" \t\r\n// c\r\n/* a\n\n b */ x", 's', true, 0, "x", 5},
        {"// only", 's', true, 0, "", 1},
        {"/", 's', true, 0, "/", 1},
        {"\n/* open\n", 's', false, 0, "/* open\n", 2},
    };
    for (const auto& c : cases) {
        SCRIPT_CONTEXT* ctx = host.Load(c.input);
        // Load has already parsed the input, often with an error, so cursor, line and error are
        // set back before the step under test.
        ctx->cursor = ctx->text;
        ctx->line = 1;
        ctx->error = 0;
        bool found = false;
        U64 value = 0;
        const char* name = nullptr;
        switch (c.step) {
        case 'n':
            // A length of 0 means that no name was found.
            value = TvScript_ReadName(ctx, &name), found = value != 0;
            break;
        case 'i':
            found = TvScript_ReadInteger(ctx, &value);
            break;
        case 'k':
            found = TvScript_TakeKeyword(ctx, "do");
            break;
        default:
            found = TvScript_SkipSpace(ctx);
            break;
        }
        EXPECT_EQ(found, c.found) << c.input;
        // Keyword and space steps never write value, so their rows expect 0.
        EXPECT_EQ(value, c.value) << c.input;
        EXPECT_STREQ(ctx->cursor, c.rest) << c.input;
        EXPECT_EQ(ctx->line, c.line) << c.input;
    }
}

TEST(ScriptEngineLexerTest, StringLiteralsAndTheirErrors)
{
    // A backslash before a quote is not an accepted escape, so a string cannot contain a quote.
    // The sv suffix on the first row keeps the characters behind the embedded zero.
    const struct
    {
        const char* input;
        const char* error;
        std::string_view text;
        const char* rest;
    } cases[] = {
        {"\"a\\0b\\\\\\b\\n\\r\\t\" x", nullptr, "a\0b\\\b\n\r\t"sv, " x"},
        {"\"\"", nullptr, "", ""},
        {"\"a\"b\"", nullptr, "a", "b\""},
        {"\"a\\\\\"", nullptr, "a\\", ""},
        {"\"a\\\" b\"", "Unexpected escape character.", {}, nullptr},
        {"\"ab\ncd\"", "Illegal character in string", {}, nullptr},
        {"\"ab", "Illegal character in string", {}, nullptr},
        {"\"a\\x\"", "Unexpected escape character.", {}, nullptr},
        {"\"a\\", "Unexpected escape character.", {}, nullptr},
    };
    for (const auto& c : cases) {
        char out[32] = {};
        U32 length = 0;
        const char* end = nullptr;
        const char* error = TvScript_ScanString(c.input, out, &length, &end);
        if (c.error) {
            EXPECT_STREQ(error, c.error) << c.input;
            // After an error the outputs are not compared, which is why those rows leave text and
            // rest empty.
            continue;
        }
        EXPECT_EQ(error, nullptr) << c.input;
        // The comparison goes by length, because the decoded text may contain a zero byte.
        EXPECT_EQ(std::string_view(out, length), c.text) << c.input;
        EXPECT_STREQ(end, c.rest) << c.input;
    }
}

} // namespace
