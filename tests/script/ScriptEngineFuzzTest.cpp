/*
 * Feeds 3000 randomly damaged scripts to the engine and checks that each one ends either in a
 * result or in an error with a usable position. The mutator picks a case script and applies one to
 * three edits; the test runs the outcome under a small execution limit and then inspects the
 * context. Seed and order of draws decide each script, so adding a draw or a case changes the
 * later ones.
 */
#include "ScriptEngineCases.h"
#include "ScriptEngineFixture.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace {

// Damaged copies of the case scripts, from one fixed seed.
class CScriptMutator
{
public:
    explicit CScriptMutator(U32 seed) : m_random(seed) {}

    std::string Make()
    {
        const auto& cases = ScriptCases();
        std::string text = cases[Below(cases.size())].text;
        const int steps = 1 + int(Below(3));
        for (int i = 0; i < steps; ++i)
            Mutate(text);
        return text;
    }

private:
    // An empty range gives 0 without a draw, which keeps the modulo from dividing by zero.
    size_t Below(size_t n) { return n ? size_t(m_random() % n) : 0; }

    void Mutate(std::string& text)
    {
        static const char* const pieces[] = {"{",  "}",  "\"",      "/*",    "//",  "*/",        "(",
                                             ")",  ";",  "\n",      "[",     "]",   ",",         "=",
                                             "\\", "0x", "return ", "else ", "do ", "while (1) "};
        // The position may equal the length, so an insertion can also land at the very end.
        const size_t at = Below(text.size() + 1);
        switch (Below(9)) {
        case 0: // byte flips
            for (size_t n = 1 + Below(4); n > 0 && !text.empty(); --n)
                text[Below(text.size())] = char(Below(256));
            break;
        case 1:
            text.resize(at);
            break; // cut
        case 2:
            // erase stops at the end of the text, so the length needs no clipping here.
            text.erase(at, Below(40));
            break;
        case 3:
            text.insert(at, pieces[Below(std::size(pieces))]);
            break;
        case 4: { // parentheses or braces nested thousands deep
            const size_t depth = 1000 + Below(9000);
            const char* open[] = {"(", "{", "["};
            const char* close[] = {")", "}", "]"};
            const size_t kind = Below(3);
            std::string nest;
            for (size_t i = 0; i < depth; ++i)
                nest += open[kind];
            // Half of the nests are closed around a 1; the others stay open, so the text can also
            // end deep inside them.
            if (Below(2)) {
                nest += "1";
                for (size_t i = 0; i < depth; ++i)
                    nest += close[kind];
            }
            text.insert(at, nest);
            break;
        }
        case 5:
            text.insert(at, std::string(1 + Below(300), '9'));
            break; // huge literal
        case 6:
            text.insert(at, "0x" + std::string(1 + Below(200), 'F'));
            break;
        case 7: { // huge name
            std::string name(1 + Below(20000), 'a');
            // A dot may stand inside a name, so this still reads as a long name unless the dot
            // comes first.
            if (Below(2)) name[Below(name.size())] = '.';
            text.insert(at, name);
            break;
        }
        default: { // a piece of another case
            const auto& cases = ScriptCases();
            const std::string other = cases[Below(cases.size())].text;
            const size_t from = Below(other.size());
            text.insert(at, other.substr(from, Below(80)));
            break;
        }
        }
    }

    std::mt19937 m_random;
};

TEST(ScriptEngineFuzzTest, DamagedScriptsEndInAResultOrAnErrorWithALine)
{
    CScriptHost host;
    CScriptMutator mutator(20261214);
    int errors = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = mutator.Make();
        // The limit ends the endless loops that damage can create, such as an inserted "while (1)
        // ".
        const SCRIPT_RUN run = host.Run(text, "main", 20000);
        SCRIPT_CONTEXT* ctx = host.Context();
        ASSERT_NE(ctx, nullptr);
        const char* begin = ctx->text;
        // A changed byte can be zero, so the end is taken from the terminator and not from the
        // size of the string.
        const char* end = begin + std::strlen(begin);
        // Two newlines make three lines, and an error after the last newline still has a valid
        // line number.
        const int lines = 1 + int(std::count(begin, end, '\n'));
        if (ctx->error) {
            ++errors;
            ASSERT_FALSE(run.message.empty()) << i << ":\n" << text;
            ASSERT_GE(run.line, 1) << i << ":\n" << text;
            ASSERT_LE(run.line, lines) << i << ":\n" << text;
            ASSERT_TRUE(run.lineStart >= begin && run.lineStart <= end) << i;
            ASSERT_TRUE(run.parse == -1 || run.call == -1) << i;
        } else {
            ASSERT_EQ(run.parse, 0) << i;
            // A result of -2 is accepted, because damage can remove or rename main without causing
            // an error.
            ASSERT_NE(run.call, -1) << i;
        }
        // Both counters must be back at zero even after an error deep inside nested code, since
        // the next round uses the same engine.
        ASSERT_EQ(ctx->engine->nesting, 0u);
        ASSERT_EQ(ctx->engine->callDepth, 0u);
    }
    // Most damage is caught; some leaves a script that still runs.
    EXPECT_GT(errors, 1500);
    EXPECT_LT(errors, 3000);
}

} // namespace
