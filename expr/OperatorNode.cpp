#include "expr/OperatorNode.h"

#include <QHash>

namespace {

// Both lookups are filled completely on first use and read-only afterwards, so they need no
// lock. The postfix "++" and "--" come before the prefix ones, so a text finds them.
struct OperatorIndex
{
    QHash<QString, int> byText;
    QHash<U32, int> byId;

    OperatorIndex()
    {
        // From the end, so that the first record with a text or id is the one kept.
        for (int i = int(std::size(OPERATOR_TABLE)) - 1; i >= 0; --i) {
            byText.insert(OPERATOR_TABLE[i].text.toString(), i);
            byId.insert(OPERATOR_TABLE[i].id, i);
        }
    }
};

const OperatorIndex& Index()
{
    static const OperatorIndex index;
    return index;
}

} // namespace

COperatorNode::COperatorNode() : OPERATOR_INFO{OP_NONE, false, false, 0, QStringView()} {}

COperatorNode::COperatorNode(const QString& text) : COperatorNode()
{
    Assign(Index().byText.value(text, -1));
}

COperatorNode::COperatorNode(U32 id) : COperatorNode()
{
    Assign(Index().byId.value(id, -1));
}

void COperatorNode::Assign(int index)
{
    if (index >= 0) static_cast<OPERATOR_INFO&>(*this) = OPERATOR_TABLE[index];
}
