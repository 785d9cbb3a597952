/*
 * Turns an expression text into tokens, a postfix list and a tree of nodes, and tracks which
 * objects share a tree. Compile drops the old tree, then CompileText reads the tokens, rewrites
 * prefix operators, rewrites pointer casts and puts the result in postfix order, each step working
 * on the output of the one before. The tree comes later from BuildTree, which Evaluate calls when
 * there is none. Copies point at the same tree, and the count of holders lives in a table outside
 * the objects, so the table and m_tree must change together.
 */
#include "expr/Expression.h"

#include "app/NumberText.h"
#include "expr/OperatorNode.h"

#include <QHash>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Holders of a tree beyond the first, by root. A tree without an entry has one holder.
QHash<const CExpressionNode*, int>& ShareTable()
{
    static QHash<const CExpressionNode*, int> table;
    return table;
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool IsNumberRunChar(QChar c)
{
    // The set is wider than a number: 12ab is one run, and Util::IsNumber then judges it as a
    // whole. A sign is not in the set, so in 1e-5 the run ends after 1e.
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == 'x' ||
           u == 'X' || u == '.' || u == ',';
}

bool IsWordStart(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

bool IsWordChar(QChar c)
{
    return IsWordStart(c) || (c.unicode() >= '0' && c.unicode() <= '9');
}

bool IsScopeSeparator(const QString& text, int at)
{
    // A name must follow the colons, so in a::1 the name ends after a.
    return at + 2 < int(text.size()) && text.at(at) == u':' && text.at(at + 1) == u':' &&
           IsWordStart(text.at(at + 2));
}

// The end of the qualified name that starts at `start`, or `start` where none does.
int QualifiedNameEnd(const QString& text, int start)
{
    const int size = int(text.size());
    int end = start;
    if (IsScopeSeparator(text, end)) end += 2;
    if (end >= size || !IsWordStart(text.at(end))) return start;
    for (;;) {
        while (end < size && IsWordChar(text.at(end)))
            ++end;
        // Past a separator a word start is certain, so every round moves on. For ::ns::x the end
        // goes from 2 to 4, then from 6 to 7.
        if (!IsScopeSeparator(text, end)) return end;
        end += 2;
    }
}

bool IsOperator(const QString& token)
{
    return COperatorNode(token).id != OP_NONE;
}

bool IsBracket(U32 id)
{
    return id == OP_PAREN_OPEN || id == OP_PAREN_CLOSE || id == OP_INDEX_OPEN || id == OP_INDEX_CLOSE;
}

} // namespace

CExpression::CExpression(const QString& text)
{
    Compile(text);
}

CExpression::CExpression(const CExpression& other)
    : m_readRanges(other.m_readRanges), m_image(other.m_image), m_pinnedLocation(other.m_pinnedLocation),
      m_tree(other.m_tree), m_tokens(other.m_tokens), m_postfix(other.m_postfix),
      m_errorText(other.m_errorText), m_text(other.m_text), m_errorCode(other.m_errorCode)
{
    // A new entry starts at 0, so the first copy makes it 1. A copy taken before the tree is built
    // shares nothing and builds its own.
    if (m_tree) ++ShareTable()[m_tree];
}

CExpression& CExpression::operator=(const CExpression& other)
{
    if (this == &other) return *this;
    // Count the new holder first: both objects may already share this tree.
    if (other.m_tree) ++ShareTable()[other.m_tree];
    ReleaseTree();
    m_tree = other.m_tree;
    m_readRanges = other.m_readRanges;
    m_image = other.m_image;
    m_pinnedLocation = other.m_pinnedLocation;
    m_tokens = other.m_tokens;
    m_postfix = other.m_postfix;
    m_errorText = other.m_errorText;
    m_text = other.m_text;
    m_errorCode = other.m_errorCode;
    return *this;
}

CExpression::~CExpression()
{
    ReleaseTree();
}

void CExpression::ReleaseTree()
{
    if (!m_tree) return;
    QHash<const CExpressionNode*, int>& table = ShareTable();
    const auto it = table.find(m_tree);
    // With three holders the entry is 2: the first release leaves 1, the second erases the entry,
    // and the third finds none and deletes the tree. Erasing at 0 keeps the rule that no entry
    // means one holder.
    if (it != table.end() && *it >= 1) {
        if (--*it == 0) table.erase(it);
    } else {
        delete m_tree;
    }
    m_tree = nullptr;
}

int CExpression::Compile(const QString& text)
{
    // Gives up this object's hold; copies keep the old tree. The null pointer makes the next
    // evaluation build from the new postfix list. The memory image and the read ranges are left as
    // they were.
    ReleaseTree();
    m_pinnedLocation = ELF_SYM_LOC{};
    m_tokens.clear();
    m_postfix.clear();
    // SetError does not replace a text that is already there, so the old one has to go first.
    m_errorText.clear();
    m_text = text;
    m_errorCode = CompileText();
    return m_errorCode;
}

int CExpression::CompileText()
{
    // A text of blanks ends the same way: no token is read and the postfix list stays empty.
    if (m_text.isEmpty()) return 0;
    if (m_text.size() > MAX_TEXT_LENGTH) {
        m_errorText = QStringLiteral("expression too long");
        return -2;
    }

    QStringList tokens;
    QString token;
    int position = 0;
    int read;
    while ((read = NextToken(m_text, position, token)) == 0) {
        tokens.append(token);
    }

    // Must run before ResolveCasts, which looks for the two-operand star: in (char *) p the star
    // follows a word and so keeps that form.
    int result = ResolveAmbiguousOperators(tokens);
    if (result != 0) {
        m_errorText = QStringLiteral("error resolving ambiguous operators");
        return result;
    }
    result = ResolveCasts(tokens);
    if (result != 0) {
        m_errorText = QStringLiteral("error resolving cast operators");
        return result;
    }
    // Kept even when reading stopped early: the type parser reads the tokens before the fault.
    m_tokens = tokens;
    if (read == -2) {
        SetError(-2);
        return -2;
    }

    QStringList postfix;
    if (ToPostfix(m_tokens, postfix) != 0) {
        m_errorText = QStringLiteral("error converting expression to postfix notation");
        return -2;
    }
    // Set on success only. After a failed compile the list is empty, so BuildTree fails as well,
    // and the error text set here survives it.
    m_postfix = postfix;
    return 0;
}

int CExpression::NextToken(const QString& text, int& position, QString& token)
{
    token.clear();
    const int size = int(text.size());
    if (position < 0) position = 0;
    while (position < size && IsBlank(text.at(position)))
        ++position;
    if (position >= size) return -1;

    const QChar c = text.at(position);
    if (c.isNumber()) {
        int end = position;
        while (end < size && IsNumberRunChar(text.at(end)))
            ++end;
        token = text.mid(position, end - position);
        position = end;
        // A refused number leaves the token filled and the position behind the run. A character
        // that starts no token leaves the token empty and the position on it.
        return Util::IsNumber(token) ? 0 : -2;
    }
    // A qualified name is one operand: words joined by "::", optionally after a leading "::".
    const int scoped = QualifiedNameEnd(text, position);
    if (scoped > position) {
        token = text.mid(position, scoped - position);
        position = scoped;
        return 0;
    }
    // The longer operator is tried first, so that -> is not read as a minus.
    for (int length : {2, 1}) {
        if (position + length > size) continue;
        const QString candidate = text.mid(position, length);
        if (IsOperator(candidate)) {
            token = candidate;
            position += length;
            return 0;
        }
    }
    return -2;
}

int CExpression::ResolveAmbiguousOperators(QStringList& tokens)
{
    static const std::pair<U32, U32> kPrefixForms[] = {
        {OP_MUL, OP_DEREF}, {OP_BIT_AND, OP_ADDRESS}, {OP_ADD, OP_PLUS}, {OP_SUB, OP_MINUS}};
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (i > 0) {
            const QString& previous = tokens.at(i - 1);
            // In a - -b the first minus follows a name and stays, while the second follows an
            // operator and becomes the prefix form. A closing bracket ends an operand, so the
            // minus in (a) - b stays too.
            if (previous == OperatorText(OP_PAREN_CLOSE) || previous == OperatorText(OP_INDEX_CLOSE) ||
                !IsOperator(previous))
                continue; // follows an operand: the two-operand meaning stays
        }
        for (const auto& [binary, prefix] : kPrefixForms) {
            if (tokens.at(i) == OperatorText(binary)) {
                tokens[i] = OperatorText(prefix).toString();
                break;
            }
        }
    }
    return 0;
}

int CExpression::ResolveCasts(QStringList& tokens)
{
    constexpr QStringView star = OperatorText(OP_MUL);
    constexpr QStringView close = OperatorText(OP_PAREN_CLOSE);
    qsizetype i = 0;
    while (i < tokens.size()) {
        if (tokens.at(i) != star || i + 1 >= tokens.size() || tokens.at(i + 1) != close) {
            ++i;
            continue;
        }
        bool isNumber = false;
        if (i + 2 < tokens.size()) Util::TextToInteger<U32>(tokens.at(i + 2), &isNumber);
        if (isNumber) {
            // (type *) number: the type text and the cast token take the place of the parentheses.
            const qsizetype first = tokens.lastIndexOf(OperatorText(OP_PAREN_OPEN), i);
            // Without an opening parenthesis the tokens stay as they are, and ToPostfix refuses
            // the stray closing one.
            if (first < 0) {
                ++i;
                continue;
            }
            const QString type = tokens.mid(first + 1, i - first).join(u' ').trimmed();
            // For (int *) 16 the star is at 2 and the parenthesis at 0: four tokens go and two
            // come in, giving "int *", the cast operator and 16. The search resumes at the cast
            // token because the list is now shorter.
            tokens.remove(first, i + 2 - first);
            tokens.insert(first, type);
            tokens.insert(first + 1, OperatorText(OP_CAST).toString());
            i = first + 1;
        } else if (i >= 1) {
            // A pointer declarator before any other token joins the word before it: (char *) p
            // becomes an operand "char*" in parentheses.
            tokens[i - 1] += star;
            // The index is not advanced, as the closing parenthesis has moved into this place.
            tokens.removeAt(i);
        } else {
            ++i;
        }
    }
    return 0;
}

int CExpression::ToPostfix(const QStringList& tokens, QStringList& postfix)
{
    postfix.clear();
    std::vector<COperatorNode> stack;
    // Moves operators to the output until the given opening bracket is on top; false when the
    // stack runs empty first.
    auto popUntil = [&](U32 opening) {
        while (!stack.empty() && stack.back().id != opening) {
            postfix.append(stack.back().GetText());
            stack.pop_back();
        }
        if (stack.empty()) return false;
        stack.pop_back();
        return true;
    };

    for (const QString& token : tokens) {
        const COperatorNode op(token);
        if (op.id == OP_PAREN_OPEN) {
            stack.push_back(op);
        } else if (op.id == OP_PAREN_CLOSE) {
            if (!popUntil(OP_PAREN_OPEN)) return -2;
        } else if (op.id == OP_INDEX_CLOSE) {
            if (!popUntil(OP_INDEX_OPEN)) return -2;
            // The brackets themselves are not output: a[i+1] becomes a, i, 1, plus, index.
            postfix.append(OperatorText(OP_INDEX).toString());
        } else if (op.id != OP_NONE) {
            while (!stack.empty()) {
                const COperatorNode& top = stack.back();
                if (IsBracket(top.id)) break;
                // A smaller group binds tighter. An equal group pops only for left-to-right
                // operators, so a - b - c gives a b - c - and the left subtraction is done first.
                // An opening index bracket passes through here too, which sends out tighter
                // operators before it.
                if (!(op.group > top.group || (op.leftToRight && op.group >= top.group))) break;
                postfix.append(top.GetText());
                stack.pop_back();
            }
            stack.push_back(op);
        } else {
            postfix.append(token);
        }
    }
    while (!stack.empty()) {
        const U32 id = stack.back().id;
        // A parenthesis still on the stack was not closed.
        if (id == OP_PAREN_OPEN || id == OP_PAREN_CLOSE) {
            postfix.clear();
            return -2;
        }
        postfix.append(stack.back().GetText());
        stack.pop_back();
    }
    return 0;
}

int CExpression::BuildTree()
{
    if (m_tree) return 0;
    const int result = BuildTree(m_postfix, m_tree);
    // A more exact text set by the builder, such as the one for depth, is kept.
    if (result != 0) SetError(result);
    return result;
}

int CExpression::BuildTree(const QStringList& postfix, CExpressionNode*& root)
{
    struct Entry
    {
        std::unique_ptr<CExpressionNode> node;
        int depth;
    };
    std::vector<Entry> stack;
    for (const QString& token : postfix) {
        const COperatorNode op(token);
        auto node = std::make_unique<CExpressionNode>(token);
        int depth = 1;
        if (op.id != OP_NONE) {
            const size_t operands = op.twoOperands ? 2 : 1;
            if (stack.size() < operands) return -2;
            // The operand pushed last is on top, so the right side comes off first: for a b - that
            // is b. An operator with one operand has it on the left and a null right side.
            if (op.twoOperands) {
                node->right = std::move(stack.back().node);
                depth = stack.back().depth;
                stack.pop_back();
            }
            node->left = std::move(stack.back().node);
            depth = std::max(depth, stack.back().depth) + 1;
            stack.pop_back();
            // EvaluateNode recurses once per level. An operand has depth 1, so a chain of 255
            // additions reaches 256 and passes, and one more is refused.
            if (depth > MAX_TREE_DEPTH) {
                if (m_errorText.isEmpty()) m_errorText = QStringLiteral("expression too long");
                return -2;
            }
        }
        stack.push_back({std::move(node), depth});
    }
    // Catches an empty list as well as operands with no operator between them, as in a b.
    if (stack.size() != 1) return -2;
    // Until here the stack owns the nodes, so an early return frees them and leaves the root
    // untouched. From here ReleaseTree is responsible for deletion.
    root = stack.back().node.release();
    return 0;
}

void CExpression::SetError(int code)
{
    m_errorCode = code;
    if (!m_errorText.isEmpty()) return;
    static const char* const kTexts[] = {"unknown error", "syntax error", "evaluation error",
                                         "data readout error", "invalid data buffer size"};
    // Code -1 takes the first text and -5 the last. Other codes are stored without a text.
    if (code <= -1 && code >= -5) m_errorText = QLatin1StringView(kTexts[-code - 1]);
}
