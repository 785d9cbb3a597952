#pragma once

#include "expr/Symbol.h"

#include <QString>

#include <memory>

// One node of an expression tree: an operand (no children) or an operator with its one or two
// operands. A node owns its children.
class CExpressionNode
{
public:
    explicit CExpressionNode(const QString& text) : text(text) {}
    // Frees the subtree without recursion, so no tree is too deep to destroy.
    ~CExpressionNode();
    CExpressionNode(const CExpressionNode&) = delete;
    CExpressionNode& operator=(const CExpressionNode&) = delete;

    bool IsOperand() const { return !left && !right; }

    QString text; // the operand text or the operator's text
    std::unique_ptr<CExpressionNode> left;
    std::unique_ptr<CExpressionNode> right; // null for a one-operand operator
    CSymbol value; // the operand's symbol or the operation's last result
};
