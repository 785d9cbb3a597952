#pragma once

#include "app/MemImage.h"
#include "expr/ExpressionNode.h"

#include <QString>
#include <QStringList>

// A C expression compiled once into tokens and a postfix list; the tree of CExpressionNode is
// built from the postfix list before the first evaluation. Copies share one tree: the holder
// that is destroyed last deletes it. GUI thread only.
class CExpression
{
public:
    // Longer texts and deeper trees fail with -2 "expression too long".
    static constexpr int MAX_TEXT_LENGTH = 8192;
    static constexpr int MAX_TREE_DEPTH = 256;

    CExpression() = default;
    explicit CExpression(const QString& text);
    CExpression(const CExpression& other);
    CExpression& operator=(const CExpression& other);
    ~CExpression();

    // 0, or -2 with the error text set. An empty text compiles with 0 and fails to build.
    int Compile(const QString& text);
    // Builds the tree unless there is one; -2 with the error code and text set when the postfix
    // list is no complete expression.
    int BuildTree();

    // The byte count of the result's value on success; -1 unknown error or empty result, -2
    // syntax error, -3 evaluation error, -4 data readout error, -5 invalid data buffer size.
    // Not re-entrant: an evaluation started while another runs returns -1.
    int Evaluate();
    // The root's value, or the empty symbol before the first evaluation.
    const CSymbol& GetResultSymbol() const;
    QString GetTypeText() const;
    // The memory the last evaluation read, in reading order.
    QAddrRanges GetReadRanges() const { return m_readRanges; }
    // Reads are served from the image while it has ranges; the bytes belong to the caller.
    void SetMemImage(const CMemImage& image) { m_image = image; }
    // Every later evaluation gives the result this location instead of resolving it again, so a
    // local keeps the address of the frame it was pinned in. Kind ELF_LOC_NONE unpins; a compile
    // unpins too.
    void PinResultLocation(const ELF_SYM_LOC& location) { m_pinnedLocation = location; }
    ELF_SYM_LOC GetPinnedLocation() const { return m_pinnedLocation; }

    // Stores the code; an empty error text becomes the code's fixed text.
    void SetError(int code);

    QString GetText() const { return m_text; }
    QString GetErrorText() const { return m_errorText; }
    int GetErrorCode() const { return m_errorCode; }
    // The tokens after prefix operators and pointer casts of numbers have been rewritten.
    QStringList GetTokens() const { return m_tokens; }
    QStringList GetPostfix() const { return m_postfix; }
    // Null until BuildTree succeeded.
    const CExpressionNode* GetTree() const { return m_tree; }

private:
    friend class CExpressionSteps; // tests drive the single steps

    // The token at position, which moves past it: 0, -1 at the end of the text, -2 for a
    // character that starts no token or a number run that is no number.
    static int NextToken(const QString& text, int& position, QString& token);
    static int ResolveAmbiguousOperators(QStringList& tokens);
    static int ResolveCasts(QStringList& tokens);
    static int ToPostfix(const QStringList& tokens, QStringList& postfix);
    int BuildTree(const QStringList& postfix, CExpressionNode*& root);
    int CompileText();
    int EvaluateNode(CExpressionNode* node);
    int EvaluateOperand(CExpressionNode* node);
    // Gives the node this->name when its name is a member of the object of the member function
    // in scope.
    bool EvaluateThisMember(CExpressionNode* node);
    int EvaluateOperator(CExpressionNode* node);
    void ReleaseTree();

    QAddrRanges m_readRanges;
    CMemImage m_image;
    ELF_SYM_LOC m_pinnedLocation{};
    CExpressionNode* m_tree = nullptr; // shared with copies through the share table
    QStringList m_tokens;
    QStringList m_postfix;
    QString m_errorText;
    QString m_text;
    int m_errorCode = 0;
};
