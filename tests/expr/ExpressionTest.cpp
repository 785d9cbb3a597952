/*
 * Takes expression texts through the steps that need neither symbols nor a target: splitting into
 * tokens, conversion to postfix and building of the operator tree. Constructing a CExpression from
 * a text, or calling Compile, does the first two and leaves code 0 or -2; BuildTree then turns the
 * postfix into a tree, or fails with the compile error still in place. Copies of an expression
 * point at the same tree, so the copy tests compare tree addresses and destroy the holders in
 * different orders. The last tests feed random and very long texts through the same path and hold
 * the result against MAX_TREE_DEPTH.
 */
#include "expr/Expression.h"
#include "QtPrint.h"
#include "expr/OperatorNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

// Reaches the single compilation steps.
class CExpressionSteps
{
public:
    // The position is read and moved through the reference, so passing the same variable again
    // walks along the text: "  abc+1" from 0 gives "abc" and leaves 5, and from 5 it gives "+" and
    // leaves 6.
    static int NextToken(const QString& text, int& position, QString& token)
    {
        return CExpression::NextToken(text, position, token);
    }
};

namespace {

const QString kDeref = OperatorText(OP_DEREF).toString();
// Taken from the operator table rather than spelled out, so the tree test follows the table if the
// cast token changes.
const QString kCast = OperatorText(OP_CAST).toString();

QStringList List(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list.append(QString::fromUtf8(item));
    return list;
}

// Counts nodes on the longest path from the root, the root being 1 and a null tree 0. For a + b *
// c the plus is at 1, a and the star at 2, b and c at 3, so the result is 3. The pending nodes are
// kept in a vector instead of on the call stack, so a very deep tree cannot exhaust the stack
// here.
int Depth(const CExpressionNode* root)
{
    int deepest = 0;
    std::vector<std::pair<const CExpressionNode*, int>> pending{{root, 1}};
    while (!pending.empty()) {
        // The pair is copied, not bound by reference, because pop_back destroys the element it
        // came from.
        const auto [node, depth] = pending.back();
        pending.pop_back();
        // Children are pushed without a check, so the missing ones of operands and one-operand
        // operators end here and do not count towards the depth.
        if (!node) continue;
        deepest = std::max(deepest, depth);
        pending.push_back({node->left.get(), depth + 1});
        pending.push_back({node->right.get(), depth + 1});
    }
    return deepest;
}

} // namespace

// The result is 0 for a token, -1 when only blanks or nothing is left, and -2 when the text at the
// cursor is no token. On -1 and -2 the cursor still moves past skipped blanks, as "a = b" from 1
// shows by ending at 2.
TEST(Expression, NextTokenAdvancesTheCursor)
{
    struct Case
    {
        const char* text;
        // May lie outside the text: -5 is treated as 0, while 7 in a text of one character stays 7
        // and reports the end.
        int start;
        int result;
        const char* token;
        int end;
    };
    const Case cases[] = {
        {"  abc+1", 0, 0, "abc", 5},
        {"  abc+1", 5, 0, "+", 6},
        {"\t x", 0, 0, "x", 3}, // a tab counts as a blank
        {"   ", 0, -1, "", 3},
        {"", -5, -1, "", 0},
        {"x", 7, -1, "", 7},
        {"0x1F)", 0, 0, "0x1F", 4},
        {"1e5", 0, 0, "1e5", 3},
        {"1e-5", 0, -2, "1e", 2},    // the run stops at the minus and is no number
        {"12ab+", 0, -2, "12ab", 4}, // the cursor moves past a rejected number too
        {"$x", 0, -2, "", 0},
        {"a::b", 1, 0, "::b", 4},
        {"a::b+1", 0, 0, "a::b", 4},
        {"::g_x.m", 0, 0, "::g_x", 5},
        {"ns::in::T::s_v[2]", 0, 0, "ns::in::T::s_v", 14},
        {"a::1", 0, 0, "a", 1}, // "::" joins words only
        {"a:::b", 0, 0, "a", 1},
        {"::", 0, -2, "", 0},
        {"a = b", 1, -2, "", 2},
        {"<<=", 0, 0, "<<", 2},
        {"==", 0, 0, "==", 2},
        {"->x", 0, 0, "->", 2},
        {"sizeof(x)", 0, 0, "sizeof", 6},
        {"_x1y.z", 0, 0, "_x1y", 4},
        {"\u00B0p", 0, 0, "\u00B0", 1},
        {"@x", 0, 0, "@", 1},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        int position = c.start;
        // A value no case expects, so the cases with an empty token prove that NextToken clears
        // the output even when it finds nothing.
        QString token = "stale";
        EXPECT_EQ(CExpressionSteps::NextToken(text, position, token), c.result) << c.text;
        EXPECT_EQ(token, QString::fromUtf8(c.token)) << c.text;
        EXPECT_EQ(position, c.end) << c.text;
    }
}

// Covers texts that compile without error, which says nothing yet about whether a tree can be
// built: "(int)x" and "a[1" are accepted here. Numbers are kept as written, so "08" and
// "4294967296" pass through unchanged and unchecked.
TEST(Expression, TokensAndPostfix)
{
    struct Case
    {
        const char* text;
        // One-operand operators already stand under their internal tokens: ' for minus, # for
        // plus, @ for address and the degree sign for dereference. A plain - or & in the list is
        // therefore the two-operand form.
        QStringList tokens;
        QStringList postfix;
    };
    // The postfix shows precedence and direction. In a - b - c the first minus comes out before c,
    // so the left one is applied first; in !~x the ~ comes out first, being next to the operand.
    // Parentheses are gone from the postfix, and a matched bracket pair has become the single
    // operator [].
    const Case cases[] = {
        {"a + b * c", List({"a", "+", "b", "*", "c"}), List({"a", "b", "c", "*", "+"})},
        {"a - b - c", List({"a", "-", "b", "-", "c"}), List({"a", "b", "-", "c", "-"})},
        {"!~x", List({"!", "~", "x"}), List({"x", "~", "!"})},
        {"*p[1]", List({"\u00B0", "p", "[", "1", "]"}), List({"p", "1", "[]", "\u00B0"})},
        {"sizeof x + 1", List({"sizeof", "x", "+", "1"}), List({"x", "sizeof", "1", "+"})},
        {"a.b[2]", List({"a", ".", "b", "[", "2", "]"}), List({"a", "b", ".", "2", "[]"})},
        {"a[1][2]", List({"a", "[", "1", "]", "[", "2", "]"}), List({"a", "1", "[]", "2", "[]"})},
        {"p->next->v", List({"p", "->", "next", "->", "v"}), List({"p", "next", "->", "v", "->"})},
        {"-x", List({"'", "x"}), List({"x", "'"})},
        {"a - -b", List({"a", "-", "'", "b"}), List({"a", "b", "'", "-"})},
        {"(-1)", List({"(", "'", "1", ")"}), List({"1", "'"})},
        {"&x + +y", List({"@", "x", "+", "#", "y"}), List({"x", "@", "y", "#", "+"})},
        {"a[i] * *q", List({"a", "[", "i", "]", "*", "\u00B0", "q"}),
         List({"a", "i", "[]", "q", "\u00B0", "*"})},
        {"(a + b) * c", List({"(", "a", "+", "b", ")", "*", "c"}), List({"a", "b", "+", "c", "*"})},
        {"a << 2 < b == c & d ^ e | f && g || h",
         List({"a", "<<", "2", "<", "b", "==", "c", "&", "d", "^", "e", "|", "f", "&&", "g", "||", "h"}),
         List({"a", "2", "<<", "b", "<", "c", "==", "d", "&", "e", "^", "f", "|", "g", "&&", "h", "||"})},
        {"x++", List({"x", "++"}), List({"x", "++"})},
        {"ns::g_obj.member + ::g_var", List({"ns::g_obj", ".", "member", "+", "::g_var"}),
         List({"ns::g_obj", "member", ".", "::g_var", "+"})},
        {"(ns::Type *)p", List({"(", "ns::Type*", ")", "p"}), List({"ns::Type*", "p"})},
        {"a[1", List({"a", "[", "1"}), List({"a", "1", "["})},
        // A pointer cast of a number becomes type text, cast token, number.
        {"(char *)0x20000000", List({"char *", "\u00A7", "0x20000000"}),
         List({"char *", "0x20000000", "\u00A7"})},
        {"*(unsigned int *) 0x100 + 1", List({"\u00B0", "unsigned int *", "\u00A7", "0x100", "+", "1"}),
         List({"unsigned int *", "0x100", "\u00A7", "\u00B0", "1", "+"})},
        // Casts of names are no casts: the type is an operand in parentheses.
        {"(char *)p", List({"(", "char*", ")", "p"}), List({"char*", "p"})},
        {"(int)x", List({"(", "int", ")", "x"}), List({"int", "x"})},
        {"010", List({"010"}), List({"010"})},
        {"08", List({"08"}), List({"08"})},
        {"1e5", List({"1e5"}), List({"1e5"})},
        {"0xFFFFFFFF", List({"0xFFFFFFFF"}), List({"0xFFFFFFFF"})},
        {"4294967296", List({"4294967296"}), List({"4294967296"})},
        {"0x100000000", List({"0x100000000"}), List({"0x100000000"})},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        const CExpression expression(QString::fromUtf8(c.text));
        EXPECT_EQ(expression.GetErrorCode(), 0) << c.text;
        EXPECT_EQ(expression.GetErrorText(), QString()) << c.text;
        // The text stays as the user typed it, although the token list has rewritten operators and
        // types in it.
        EXPECT_EQ(expression.GetText(), QString::fromUtf8(c.text));
        EXPECT_EQ(expression.GetTokens(), c.tokens) << c.text;
        EXPECT_EQ(expression.GetPostfix(), c.postfix) << c.text;
    }
}

// The two messages come from two stages. A text that cannot be split stops at the bad token and
// keeps those before it, so "x + $y" leaves "x" and "+". A text that splits but has unmatched
// parentheses or a stray "]" keeps the whole list. The postfix is empty in both cases.
TEST(Expression, CompileFailures)
{
    struct Case
    {
        const char* text;
        const char* error;
        QStringList tokens; // kept for the type parser
    };
    const char* postfixError = "error converting expression to postfix notation";
    const Case cases[] = {
        {"(a + b", postfixError, List({"(", "a", "+", "b"})},
        {"a + b)", postfixError, List({"a", "+", "b", ")"})},
        {"a]", postfixError, List({"a", "]"})},
        {"a = b", "syntax error", List({"a"})},
        {"a:b", "syntax error", List({"a"})},
        {"a:: b", "syntax error", List({"a"})}, // "::" joins words only
        {"$", "syntax error", {}},
        {"x + $y", "syntax error", List({"x", "+"})},
        {"1e-5", "syntax error", {}},
        {"f(1, 2)", "syntax error", List({"f", "("})}, // "1," is no number
    };
    for (const Case& c : cases) {
        CExpression expression(QString::fromUtf8(c.text));
        EXPECT_EQ(expression.GetErrorCode(), -2) << c.text;
        EXPECT_EQ(expression.GetErrorText(), c.error) << c.text;
        EXPECT_EQ(expression.GetTokens(), c.tokens) << c.text;
        EXPECT_TRUE(expression.GetPostfix().isEmpty()) << c.text;
        // Building fails too and keeps the compiler's text.
        EXPECT_EQ(expression.BuildTree(), -2) << c.text;
        EXPECT_EQ(expression.GetErrorText(), c.error) << c.text;
        EXPECT_EQ(expression.GetTree(), nullptr);
    }
}

// The postfix must reduce to exactly one node. "(int)x" leaves the two operands int and x with no
// operator to join them, "1 +" gives the plus only one operand, and the empty text gives no node.
TEST(Expression, BuildTree)
{
    // Texts that compile but are no single expression.
    for (const char* text : {"", "(char *)p", "(int)x", "1 +", "f(1)", "a b", "()", "sizeof"}) {
        CExpression expression(QString::fromUtf8(text));
        EXPECT_EQ(expression.GetErrorCode(), 0) << text;
        EXPECT_EQ(expression.BuildTree(), -2) << text;
        // BuildTree replaces the 0 that compilation left, so the error code tells the outcome of
        // the latest step, not of compilation alone.
        EXPECT_EQ(expression.GetErrorCode(), -2) << text;
        EXPECT_EQ(expression.GetErrorText(), "syntax error") << text;
        EXPECT_EQ(expression.GetTree(), nullptr) << text;
    }

    CExpression cast("(char *)0x20000000");
    ASSERT_EQ(cast.BuildTree(), 0);
    const CExpressionNode* root = cast.GetTree();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text, kCast);
    // Stops the test before the children are dereferenced below. The type is the left operand of a
    // cast and the number the right one.
    ASSERT_TRUE(root->left && root->right);
    EXPECT_EQ(root->left->text, "char *");
    EXPECT_TRUE(root->left->IsOperand());
    EXPECT_EQ(root->right->text, "0x20000000");
    EXPECT_EQ(cast.BuildTree(), 0); // built once
    EXPECT_EQ(cast.GetTree(), root);

    CExpression minus("-x");
    ASSERT_EQ(minus.BuildTree(), 0);
    EXPECT_EQ(minus.GetTree()->text, "'");
    ASSERT_TRUE(minus.GetTree()->left);
    EXPECT_EQ(minus.GetTree()->left->text, "x");
    // A one-operand operator holds its operand on the left, so code walking the tree must expect
    // an empty right child.
    EXPECT_FALSE(minus.GetTree()->right);

    // An unmatched "[" builds; it fails only when evaluated.
    CExpression open("a[1");
    ASSERT_EQ(open.BuildTree(), 0);
    EXPECT_EQ(open.GetTree()->text, "[");
}

// Two separate limits share the message "expression too long": text length is checked on
// compiling, tree depth only on building.
TEST(Expression, DepthAndLengthLimits)
{
    const int limit = CExpression::MAX_TREE_DEPTH;
    // limit - 1 prefix operators and the operand make a tree exactly at the limit.
    CExpression deepest(QString(limit - 1, u'!') + "x");
    EXPECT_EQ(deepest.BuildTree(), 0);
    EXPECT_EQ(Depth(deepest.GetTree()), limit);

    CExpression tooDeep(QString(limit, u'!') + "x");
    // Compilation accepts the text, since depth is not known before the tree is built.
    EXPECT_EQ(tooDeep.GetErrorCode(), 0);
    EXPECT_EQ(tooDeep.BuildTree(), -2);
    EXPECT_EQ(tooDeep.GetErrorText(), "expression too long");

    // Operators of equal precedence nest to the left, so a chain gets as deep as prefix operators
    // do: with a limit of 3, x+x+x+x would have three pluses above the first x and a depth of 4.
    CExpression chain("x" + QString("+x").repeated(limit));
    EXPECT_EQ(chain.BuildTree(), -2);
    EXPECT_EQ(chain.GetErrorText(), "expression too long");

    // MAX_TEXT_LENGTH - 1 parentheses and the x give exactly the greatest length allowed. The
    // error about postfix conversion, not length, shows that the text got past the length check.
    const QString longest = QString(CExpression::MAX_TEXT_LENGTH - 1, u'(') + "x";
    EXPECT_EQ(CExpression(longest).GetErrorCode(), -2); // unmatched parentheses, but read
    EXPECT_EQ(CExpression(longest).GetErrorText(), "error converting expression to postfix notation");
    // One character over the limit and almost all of it blanks: the length is that of the raw
    // text, not of what remains after blanks are skipped.
    const QString tooLong = QString(CExpression::MAX_TEXT_LENGTH, u' ') + "x";
    CExpression rejected(tooLong);
    EXPECT_EQ(rejected.GetErrorCode(), -2);
    EXPECT_EQ(rejected.GetErrorText(), "expression too long");
    EXPECT_TRUE(rejected.GetTokens().isEmpty());
    EXPECT_EQ(rejected.BuildTree(), -2);
    EXPECT_EQ(rejected.GetErrorText(), "expression too long");
}

// SetError replaces the code on each call but writes a text only while there is none.
TEST(Expression, SetErrorKeepsTheFirstText)
{
    const struct
    {
        int code;
        const char* text;
    } cases[] = {{-1, "unknown error"},
                 {-2, "syntax error"},
                 {-3, "evaluation error"},
                 {-4, "data readout error"},
                 {-5, "invalid data buffer size"},
                 {-6, ""},
                 {1, ""},
                 {0, ""}};
    for (const auto& c : cases) {
        CExpression expression("x");
        expression.SetError(c.code);
        EXPECT_EQ(expression.GetErrorCode(), c.code);
        EXPECT_EQ(expression.GetErrorText(), c.text);
        // The second code must win. Its text appears only where the first code had none, as for
        // -6, 1 and 0.
        expression.SetError(-1);
        EXPECT_EQ(expression.GetErrorCode(), -1);
        EXPECT_EQ(expression.GetErrorText(), *c.text ? c.text : "unknown error");
    }
}

// Under ASan: every holder shares one tree, which is freed once, by the last holder.
TEST(Expression, CopiesShareTheTree)
{
    const int holders = 3;
    // Holds the order in which the copies are destroyed. It starts sorted because next_permutation
    // returns false after the last ordering, so only a sorted start visits all 3! = 6 of them.
    std::vector<int> order(holders);
    for (int i = 0; i < holders; ++i)
        order[i] = i;
    do {
        // The optionals allow a single holder to be destroyed at a chosen moment with reset, while
        // the vector keeps its size.
        std::vector<std::optional<CExpression>> copies(holders);
        copies[0].emplace("a + b * c");
        ASSERT_EQ(copies[0]->BuildTree(), 0);
        const CExpressionNode* tree = copies[0]->GetTree();
        copies[1].emplace(*copies[0]); // copy
        // Given a tree of its own so that the assignment below has something to release.
        copies[2].emplace("other");
        ASSERT_EQ(copies[2]->BuildTree(), 0);
        copies[2] = copies[1];          // assignment releases the tree held before
        copies[2].value() = *copies[2]; // self-assignment changes nothing
        copies[1].value() = *copies[2]; // both already share it
        for (const auto& copy : copies) {
            EXPECT_EQ(copy->GetTree(), tree);
            EXPECT_EQ(copy->GetPostfix(), List({"a", "b", "c", "*", "+"}));
        }
        for (int index : order) {
            copies[index].reset();
            // The survivors still reach a live tree.
            for (const auto& copy : copies) {
                // Tests whether the optional still holds an expression, not whether that
                // expression has a tree.
                if (copy) {
                    EXPECT_EQ(copy->GetTree()->text, "+");
                }
            }
        }
    } while (std::next_permutation(order.begin(), order.end()));

    // A sole holder assigned to itself keeps its tree; compiling anew releases it.
    CExpression single("x");
    ASSERT_EQ(single.BuildTree(), 0);
    // A second name for the same object, making the next line a self-assignment while no other
    // holder keeps the tree alive. Releasing the old tree before taking the new one would lose it
    // here.
    const CExpression& alias = single;
    single = alias;
    ASSERT_NE(single.GetTree(), nullptr);
    EXPECT_EQ(single.GetTree()->text, "x");
    CExpression shared(single);
    // Gives up only this object's share: the copy still reaches the tree of "x", and single has
    // none until BuildTree is called again.
    EXPECT_EQ(single.Compile("y"), 0);
    EXPECT_EQ(single.GetTree(), nullptr);
    EXPECT_EQ(shared.GetTree()->text, "x");
    // An object without a tree assigned from one with a tree, and back.
    CExpression empty;
    empty = shared;
    EXPECT_EQ(empty.GetTree(), shared.GetTree());
    // Assigning from an expression without a tree drops the share, which leaves empty as the only
    // holder.
    shared = CExpression();
    EXPECT_EQ(shared.GetTree(), nullptr);
    EXPECT_EQ(empty.GetTree()->text, "x");
}

// Random texts of operators, names, numbers and brackets: each compiles and builds to 0 or -2.
TEST(Expression, RandomTextsCompileAndBuildSafely)
{
    // Pieces are joined without separators, so neighbours can merge into other tokens: "a" and "x"
    // become the name ax, "-" and ">=" read differently than alone. The internal tokens are among
    // them, as a user could type those characters too.
    static const char* const kPieces[] = {
        "a",   "x",      "p",      "sizeof", "int",        "char",        "unsigned", "0",     "1",
        "010", "08",     "1e5",    "0x1F",   "4294967296", "0x100000000", "1e-5",     "(",     ")",
        "[",   "]",      "*",      "&",      "+",          "-",           "!",        "~",     ".",
        "->",  "++",     "--",     "<<",     ">=",         "==",          "&&",       "||",    "|",
        "^",   "%",      "/",      " ",      "\t",         "$",           "=",        ":",     ",",
        "?",   "\u00B0", "\u00A7", "@",      "#",          "'",           "(char *)", "(int)", "\u00E9"};
    // The fixed seed and the plain modulo below give the same texts with any standard library, so
    // a failing round can be repeated. The results of the standard distributions may differ
    // between libraries.
    std::mt19937 random(20261214);
    const auto pick = [&](size_t count) { return size_t(random() % count); };
    int built = 0;
    for (int round = 0; round < 5000; ++round) {
        QString text;
        const size_t pieces = 1 + pick(24);
        for (size_t i = 0; i < pieces; ++i)
            text += QString::fromUtf8(kPieces[pick(std::size(kPieces))]);
        CExpression expression(text);
        ASSERT_TRUE(expression.GetErrorCode() == 0 || expression.GetErrorCode() == -2) << text.toStdString();
        const int result = expression.BuildTree();
        ASSERT_TRUE(result == 0 || result == -2) << text.toStdString();
        if (result == 0) {
            ++built;
            ASSERT_LE(Depth(expression.GetTree()), CExpression::MAX_TREE_DEPTH);
            // Destroyed before expression at the end of the round, so each built tree also goes
            // through a shared release.
            CExpression copy(expression);
            EXPECT_EQ(copy.GetTree(), expression.GetTree());
        }
    }
    EXPECT_GT(built, 100); // the texts reach the tree builder, not only the compiler

    // Texts at the length limit built to be deep.
    const int length = CExpression::MAX_TEXT_LENGTH;
    // The repeat counts divide the limit by the length of the piece and round down, which keeps
    // each text within the limit. Otherwise the length check would refuse it before the stage it
    // is meant for. Some texts are unbalanced on purpose: length / 2 opening parentheses meet one
    // closing parenthesis fewer.
    const QString deep[] = {
        QString(length - 1, u'!') + "x",
        QString(length - 1, u'-') + "x",
        QString("*&").repeated(length / 2 - 1) + "p",
        "x" + QString("+x").repeated(length / 2 - 1),
        "x" + QString("->x").repeated(length / 3 - 1),
        QString("a[").repeated(length / 2 - 1) + "1",
        QString("(").repeated(length / 2) + QString(")").repeated(length / 2 - 1) + "x",
        QString("x+(").repeated(length / 3),
        QString("x+(").repeated(length / 4 - 1) + "x" + QString(")").repeated(length / 4 - 1),
        QString("(char *)").repeated(length / 8 - 1) + "0x10",
        QString("sizeof ").repeated(length / 7 - 1) + "x",
    };
    for (const QString& text : deep) {
        ASSERT_LE(text.size(), length);
        CExpression expression(text);
        EXPECT_TRUE(expression.GetErrorCode() == 0 || expression.GetErrorCode() == -2);
        // The failure may come from either step. The unbalanced texts already fail to compile, and
        // BuildTree then returns that error; the others compile and are refused while the tree is
        // built.
        EXPECT_EQ(expression.BuildTree(), -2) << text.left(20).toStdString();
        EXPECT_EQ(expression.GetTree(), nullptr);
    }
}
