#include "expr/ExpressionNode.h"

#include <vector>

CExpressionNode::~CExpressionNode()
{
    std::vector<std::unique_ptr<CExpressionNode>> pending;
    // Right before left, so that the left subtree goes first.
    if (right) pending.push_back(std::move(right));
    if (left) pending.push_back(std::move(left));
    while (!pending.empty()) {
        std::unique_ptr<CExpressionNode> node = std::move(pending.back());
        pending.pop_back();
        if (node->right) pending.push_back(std::move(node->right));
        if (node->left) pending.push_back(std::move(node->left));
        // node now has no children: its destructor ends here
    }
}
