#include "gui/source/SourceHeaderBar.h"

#include "gui/framework/Look.h"

#include <QComboBox>
#include <QMap>

namespace {

const QString kFileScope = QStringLiteral("File Scope");

QString IconOf(ELF_SYM_HANDLE symbol)
{
    if (ElfWrap::IsFunctionSym(symbol)) return QStringLiteral("function-single.png");
    switch (ElfWrap::GetSymType(symbol)) {
    case 2:
        return QStringLiteral("arrow-curve.png"); // class
    case 57:
        return QStringLiteral("brackets.png"); // namespace
    default:
        return QString();
    }
}

} // namespace

CSourceHeaderBar::CSourceHeaderBar(QComboBox* scopeBox, QComboBox* symbolBox)
    : m_scopeBox(scopeBox), m_symbolBox(symbolBox)
{
}

void CSourceHeaderBar::FillSymbolBox(QComboBox* box, const QSymHandles& symbols, bool qualified)
{
    box->clear();
    struct CItem
    {
        QString name;
        QString icon;
        ELF_SYM_HANDLE symbol;
    };
    QMap<QString, CItem> items; // by lower-case name
    for (ELF_SYM_HANDLE symbol : symbols) {
        // Functions as gdb names them in C++ (with their scope and parameters).
        const QString name =
            qualified ? ElfWrap::GetSymFullName(symbol) : ElfWrap::GetSymQualifiedName(symbol, false);
        items.insert(name.toLower(), {name, IconOf(symbol), symbol});
    }
    for (const CItem& item : items)
        box->addItem(item.icon.isEmpty() ? QIcon() : Gui::GetIcon(item.icon), item.name,
                     QVariant(item.symbol));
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
    FillSymbolBox(m_scopeBox, ElfWrap::GetScopeChain(functions), false);
    m_scopeBox->insertItem(0, Gui::GetIcon(QStringLiteral("document-text.png")), kFileScope);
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
