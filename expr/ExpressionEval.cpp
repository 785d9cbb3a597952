// Evaluation of a compiled expression: operands resolved to symbols or numbers, operators
// evaluated bottom-up, the result read from the target or a memory image.
#include "expr/Expression.h"

#include "app/ExprScan.h"
#include "app/NumberText.h"
#include "app/TypeNames.h"
#include "app/ValueText.h"
#include "elf/ELF_ConstValue.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapBases.h"
#include "expr/OperatorNode.h"

#include <QMutexLocker>

namespace {

constexpr int kTagLabel = 10; // DW_TAG_label

// Set while an evaluation runs: the operand symbols of the operators are process-wide.
bool s_evaluating = false;

class EvaluationGuard
{
public:
    EvaluationGuard() { s_evaluating = true; }
    ~EvaluationGuard() { s_evaluating = false; }
    EvaluationGuard(const EvaluationGuard&) = delete;
    EvaluationGuard& operator=(const EvaluationGuard&) = delete;
};

} // namespace

const CSymbol& CExpression::GetResultSymbol() const
{
    return m_tree ? m_tree->value : CSymbol::GetEmpty();
}

QString CExpression::GetTypeText() const
{
    const CSymbol& result = GetResultSymbol();
    return result.IsEmpty() ? QString() : result.GetTypeText();
}

int CExpression::Evaluate()
{
    if (s_evaluating) {
        m_errorText = QStringLiteral("evaluation already in progress");
        m_errorCode = -1;
        return -1;
    }
    const EvaluationGuard guard;
    if (!m_tree) {
        const int built = BuildTree();
        if (built != 0) return built;
    }
    m_readRanges.clear();
    const int result = EvaluateNode(m_tree);
    if (result != 0) {
        SetError(result);
        return result;
    }
    CSymbol& r = m_tree->value;
    if (r.IsEmpty() || r.GetSize() == 0) {
        if (m_tree->IsOperand() && !r.IsEmpty() && r.GetTypeText().isEmpty())
            m_errorText = QStringLiteral("unknown symbol: ") + r.GetName();
        return -1;
    }
    // A symbol known only by its constant (a template's value parameter) has the constant's
    // bytes as its value.
    if (r.GetDataLocation().kind == ELF_LOC_NONE && r.GetHandle() != 0 && !r.IsArray() &&
        !r.GetConstant().isEmpty()) {
        QByteArray data;
        {
            QMutexLocker lock(&ElfWrapMutex());
            data = ELF_GetSymConstValueData(r.GetHandle());
        }
        if (r.GetSize() <= 8 && data.size() >= qsizetype(r.GetSize())) {
            r.SetValueData(data.left(r.GetSize()));
            r.SetDataLocation(MakeSymLoc(ELF_LOC_CONST));
        }
    }
    // The operand lookup may have found a local again and left its location to the current frame.
    if (m_pinnedLocation.kind != ELF_LOC_NONE)
        r.SetDataLocation(m_pinnedLocation);
    else if (r.GetDataLocation().kind == ELF_LOC_NONE && r.GetHandle() != 0 &&
             ElfWrap::IsLocalSym(r.GetHandle()))
        r.SetDataLocation(r.GetLocation());
    const U32 kind = r.GetDataLocation().kind;
    if (kind == ELF_LOC_IMPLICIT_PTR) {
        // A pointer or reference to an object in no memory: its value is the object's.
        CSymbol& object = r.GetChild(0, true);
        const U32 size = object.GetSize();
        int read = object.IsEmpty() || size == 0 || size > 8 ? -4 : object.ReadValue(-1, I32(size), m_image);
        if (read == -1 || read == -2) read = -4;
        if (read != 0) {
            SetError(read);
            return read;
        }
        m_errorText.clear();
        return int(object.GetValueData().size());
    }
    // A variable whose place at this stop is a value (a long long or double in two registers, read
    // piece by piece) is read as that value.
    const bool unreadValue =
        kind == ELF_LOC_CONST && r.GetHandle() != 0 && r.GetValueData().isEmpty() && r.GetSize() <= 8;
    if ((kind != ELF_LOC_NONE && kind != ELF_LOC_CONST) || unreadValue) {
        const U32 size = r.GetSize();
        const I64 address = kind == ELF_LOC_MEM || kind == ELF_LOC_MEM_OFFSET
                                ? I64(r.GetDataLocation().address)
                                : r.GetAddress();
        if (address >= 0) m_readRanges.append(CAddrRange(U32(address), size));
        int read = r.ReadValue(address, I32(size), m_image);
        if (read == -1 || read == -2) read = -4;
        if (read != 0) {
            SetError(read);
            return read;
        }
    }
    m_errorText.clear();
    return int(r.GetValueData().size());
}

int CExpression::EvaluateNode(CExpressionNode* node)
{
    if (!node) return -1;
    // The tree's depth is limited when it is built, so this recursion is bounded.
    for (CExpressionNode* child : {node->left.get(), node->right.get()}) {
        if (!child) continue;
        const int result = EvaluateNode(child);
        if (result != 0) return result;
    }
    return node->IsOperand() ? EvaluateOperand(node) : EvaluateOperator(node);
}

int CExpression::EvaluateOperand(CExpressionNode* node)
{
    const QString& t = node->text;
    if (t.isEmpty()) return -3;
    if (!Util::IsNumber(t)) {
        ELF_SYM_HANDLE handle = ElfWrap::FindSymbolByName(t, false, true, false, false);
        // A label is a place in the code, no value: an expression cannot name it (gdb finds no
        // such symbol), though the locals list one whose code was removed as not available.
        if (handle != 0 && ElfWrap::GetSymType(handle) == kTagLabel) handle = 0;
        if (handle != 0) {
            node->value = CSymbol(handle, 0, 0);
            // A local's place is the one at its frame's PC, found when the value is read: the
            // location at address 0 is the first of its list, which may hold a constant long gone.
            node->value.SetDataLocation(ELF_SYM_LOC{});
            return 0;
        }
        // In a member function a name that is no local may be a member of the object: this->t,
        // found again at each evaluation as the object may change.
        if (EvaluateThisMember(node)) return 0;
        if (!node->value.IsEmpty()) return 0;
        handle = ElfWrap::FindSymbolByName(t, true, false, false, true);
        if (handle != 0) {
            node->value = CSymbol(handle, 0, 0);
            return 0;
        }
        handle = ElfWrap::FindSymbolByName(t, false, false, true, false);
        if (handle != 0) {
            node->value = CSymbol(handle, t, t, nullptr, U32(ElfWrap::GetSymSize(handle)),
                                  U32(ElfWrap::GetSymSign(handle)), 0, nullptr);
            return 0;
        }
        const CTypeDesc type(t);
        // A single word naming a C base type is a type as well.
        if (!type.GetTypeName().isEmpty() && (!type.GetModifiers().isEmpty() ||
                                              !type.GetDeclarators().isEmpty() || type.GetMetaType() != -1)) {
            node->value = CSymbol(0, t, t, nullptr, 0, 0, 0, nullptr);
            return 0;
        }
        // An unresolved name: a member name for "." and "->", otherwise refused by every operator.
        node->value = CSymbol(0, t, QString(), nullptr, 0, 0, 0, nullptr);
        return 0;
    }
    if (!node->value.IsEmpty()) return 0;
    bool ok = false;
    Util::TextToInteger<U32>(t, &ok);
    if (ok) {
        node->value = CSymbol(t, BT_UINT, MakeSymLoc(ELF_LOC_NONE));
        node->value.SetValueData(Util::TextToBytes(t, BT_UINT));
        return 0;
    }
    t.toDouble(&ok);
    if (ok) {
        node->value = CSymbol(t, BT_DOUBLE, MakeSymLoc(ELF_LOC_NONE));
        node->value.SetValueData(Util::TextToBytes(t, BT_DOUBLE));
        return 0;
    }
    m_errorText = QStringLiteral("Invalid number: ") + t;
    return -3;
}

bool CExpression::EvaluateThisMember(CExpressionNode* node)
{
    if (!Util::IsSymbolPath(node->text) || node->text.contains(u':') || node->text.contains(u'.'))
        return false;
    const ELF_SYM_HANDLE self = ElfWrap::FindSymbolByName(QStringLiteral("this"), false, true, false, false);
    if (self == 0) return false;
    // Asked of the class first: the object is read only for one of its members.
    const ELF_SYM_HANDLE object = ElfWrap::GetSymDataType(ElfWrap::GetSymDataType(self, true), false);
    if (ElfWrap::GetSymMemberIdx(object, node->text) < 0 &&
        ElfWrap::FindInheritedMember(object, node->text).member < 0)
        return false;
    COperatorNode op{U32(OP_ARROW)};
    op.image = m_image;
    COperatorNode::LeftOperand() = CSymbol(self, 0, 0);
    COperatorNode::RightOperand() = CSymbol(0, node->text, QString(), nullptr, 0, 0, 0, nullptr);
    COperatorNode::Result() = CSymbol::GetEmpty();
    if (op.Evaluate() != 0) return false;
    m_readRanges.append(op.readRanges);
    node->value = COperatorNode::Result();
    return true;
}

int CExpression::EvaluateOperator(CExpressionNode* node)
{
    COperatorNode op(node->text);
    op.image = m_image;
    CSymbol& left = COperatorNode::LeftOperand();
    CSymbol& right = COperatorNode::RightOperand();
    left = node->left ? node->left->value : CSymbol::GetEmpty();
    right = node->right ? node->right->value : CSymbol::GetEmpty();
    COperatorNode::Result() = CSymbol::GetEmpty();
    const int result = op.Evaluate();
    m_readRanges.append(op.readRanges);
    // Members and elements built from the debug information stay in the nodes, so that the next
    // evaluation finds them built: those built in the operands go back to the operand nodes, and
    // those built in this node's last result pass to a new result that is the same item.
    if (node->left) node->left->value.TakeChildren(left);
    if (node->right) node->right->value.TakeChildren(right);
    if (result == 0) {
        CSymbol& r = COperatorNode::Result();
        r.TakeChildren(node->value);
        node->value = r;
        return 0;
    }
    node->value = CSymbol();
    m_errorText = op.GetErrorText(result);
    if (result == -2 || result == -3 || result == -4) return -3;
    if (result == -5) return -4;
    return -1;
}
