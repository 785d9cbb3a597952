#include "gui/source/SourceHeaderBar.h"

#include "gui/framework/Look.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QIcon>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

const QString kFileScope = QStringLiteral("File Scope");

struct CItem
{
    QString text;
    QIcon icon;
    QVariant data;
};

// A box's items, set at once: filled item by item, a box makes a standard item and sends the
// insert signals per row, which on a file of thousands of functions stalls the window.
class CItemModel final : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    void SetItems(std::vector<CItem> items)
    {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override
    {
        return parent.isValid() ? 0 : int(m_items.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_items.size()) return {};
        const CItem& item = m_items[size_t(index.row())];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return item.text;
        case Qt::DecorationRole:
            return item.icon.isNull() ? QVariant() : QVariant(item.icon);
        case Qt::UserRole:
            return item.data;
        default:
            return {};
        }
    }

    // The boxes' look-ups by text (findText) compare the texts directly rather than through a
    // variant made per row; any other look-up is the base class's.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits,
                          Qt::MatchFlags flags) const override
    {
        const int type = (flags & Qt::MatchTypeMask).toInt();
        if (role != Qt::DisplayRole || hits != 1 || !start.isValid() || start.column() != 0 ||
            start.parent().isValid() || flags.testAnyFlags(Qt::MatchWrap | Qt::MatchRecursive) ||
            value.metaType() != QMetaType::fromType<QString>() ||
            (type != Qt::MatchExactly && type != Qt::MatchFixedString))
            return QAbstractListModel::match(start, role, value, hits, flags);
        const QString text = value.toString();
        const Qt::CaseSensitivity cs =
            flags.testFlag(Qt::MatchCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
        for (size_t row = size_t(start.row()); row < m_items.size(); ++row) {
            const QString& item = m_items[row].text;
            if (type == Qt::MatchExactly ? item == text : item.compare(text, cs) == 0)
                return {index(int(row))};
        }
        return {};
    }

    // The box's clear() removes every row.
    bool removeRows(int row, int count, const QModelIndex& parent) override
    {
        if (parent.isValid() || row < 0 || count <= 0 || size_t(row) + size_t(count) > m_items.size())
            return false;
        beginRemoveRows(parent, row, row + count - 1);
        m_items.erase(m_items.begin() + row, m_items.begin() + row + count);
        endRemoveRows();
        return true;
    }

private:
    std::vector<CItem> m_items;
};

// The items of the symbols in the order of their lower-case names; of the names equal when
// lower-case, the later symbol's item is kept.
std::vector<CItem> SortedItems(const QSymHandles& symbols, bool qualified)
{
    const QIcon function = Gui::GetIcon(QStringLiteral("function-single.png"));
    const QIcon type = Gui::GetIcon(QStringLiteral("arrow-curve.png"));
    const QIcon space = Gui::GetIcon(QStringLiteral("brackets.png"));
    // Functions as gdb names them in C++ (with their scope and parameters).
    const ElfWrap::CSymList list = ElfWrap::SortSymsByName(symbols, qualified);
    std::vector<CItem> items;
    items.reserve(list->size());
    for (const ElfWrap::CSymListEntry& entry : *list) {
        QIcon icon;
        switch (entry.kind) {
        case ElfWrap::ESymListKind::Function:
            icon = function;
            break;
        case ElfWrap::ESymListKind::Class:
            icon = type;
            break;
        case ElfWrap::ESymListKind::Namespace:
            icon = space;
            break;
        case ElfWrap::ESymListKind::Other:
            break;
        }
        items.push_back({entry.name, std::move(icon), QVariant(entry.symbol)});
    }
    return items;
}

// The box's model of items, given to it when first asked for.
CItemModel* ModelOf(QComboBox* box)
{
    if (auto* model = dynamic_cast<CItemModel*>(box->model())) return model;
    auto* model = new CItemModel(box);
    box->setModel(model);
    return model;
}

// The box's items replaced by the given ones; the first current, as when added one by one.
void SetItems(QComboBox* box, std::vector<CItem> items)
{
    ModelOf(box)->SetItems(std::move(items));
    box->setCurrentIndex(box->count() > 0 ? 0 : -1);
}

} // namespace

CSourceHeaderBar::CSourceHeaderBar(QComboBox* scopeBox, QComboBox* symbolBox)
    : m_scopeBox(scopeBox), m_symbolBox(symbolBox)
{
    ModelOf(m_scopeBox);
    ModelOf(m_symbolBox);
}

void CSourceHeaderBar::FillSymbolBox(QComboBox* box, const QSymHandles& symbols, bool qualified)
{
    SetItems(box, SortedItems(symbols, qualified));
}

void CSourceHeaderBar::SelectText(QComboBox* box, const QString& text)
{
    const int index = box->findText(text, Qt::MatchFixedString); // exact, letter case ignored
    box->setCurrentIndex(index < 0 ? 0 : index);
}

void CSourceHeaderBar::UpdateEnabled(QComboBox* box)
{
    box->setEnabled(box->count() >= 2);
}

void CSourceHeaderBar::Init(U32 fileNo)
{
    const QSymHandles functions = ElfWrap::GetFunctionsOfFile(fileNo);
    std::vector<CItem> scopes = SortedItems(ElfWrap::GetScopeChain(functions), false);
    scopes.insert(scopes.begin(),
                  {kFileScope, Gui::GetIcon(QStringLiteral("document-text.png")), QVariant()});
    SetItems(m_scopeBox, std::move(scopes));
    SelectText(m_scopeBox, m_scopeTexts.value(fileNo));
    OnScopeChanged(fileNo);
    SelectText(m_symbolBox, m_symbolTexts.value(fileNo));
    UpdateEnabled(m_scopeBox);
    UpdateEnabled(m_symbolBox);
}

void CSourceHeaderBar::OnScopeChanged(U32 fileNo)
{
    const QString text = m_scopeBox->currentText();
    ELF_SYM_HANDLE scope = ElfWrap::FindSymbolByName(text, false, false, true, false);
    if (scope == 0) scope = ElfWrap::FindSymbolByName(text, true, false, false, false);
    m_scopeTexts.insert(fileNo, text);
    QSymHandles functions = ElfWrap::GetFunctionsOfFile(fileNo);
    if (scope != 0) functions = ElfWrap::GetScopeMembers(functions, scope);
    FillSymbolBox(m_symbolBox, functions, true);
    UpdateEnabled(m_symbolBox);
}

CSrcLoc CSourceHeaderBar::OnSymbolChanged(U32 fileNo)
{
    const QString text = m_symbolBox->currentText();
    const ELF_SYM_HANDLE symbol = m_symbolBox->currentData().value<ELF_SYM_HANDLE>();
    m_symbolTexts.insert(fileNo, text);
    const CSrcLoc loc = symbol != 0 ? ElfWrap::GetSymSrcLoc(symbol) : CSrcLoc();
    const bool valid = (loc.file == 0 && loc.line != 0) || (loc.file != 0 && loc.file != 0xFFFFFFFF);
    return valid ? loc : CSrcLoc();
}

void CSourceHeaderBar::SetSelection(ELF_SYM_HANDLE symbol)
{
    // No function of the box (none at all, or one of another file): the box names none.
    const int index = symbol == 0 || !ElfWrap::IsFunctionSym(symbol)
                          ? -1
                          : m_symbolBox->findText(ElfWrap::GetSymFullName(symbol),
                                                  Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_symbolBox->setCurrentIndex(index);
}

void CSourceHeaderBar::Clear()
{
    m_scopeBox->clear();
    m_symbolBox->clear();
    m_scopeTexts.clear();
    m_symbolTexts.clear();
}
