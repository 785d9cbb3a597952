#pragma once

#include "app/SrcLoc.h"
#include "app/Types.h"
#include "elf/ElfWrap.h"

#include <QHash>
#include <QString>

class QComboBox;

// The contents of the header bar above the source text: the scope box ("File Scope", then the
// classes and namespaces of the shown file's functions) and the function box (the file's
// functions, limited to the chosen scope). The texts chosen last are remembered per file number
// and chosen again when the file is shown again. The window owns the boxes and the navigation.
class CSourceHeaderBar
{
public:
    CSourceHeaderBar(QComboBox* scopeBox, QComboBox* symbolBox);

    // Fills both boxes for a file and selects the remembered scope and function.
    void Init(U32 fileNo);
    // The scope box's choice: remembers it and fills the function box.
    void OnScopeChanged(U32 fileNo);
    // The function box's choice: remembers it; the location of the chosen function, the null
    // location when it has none.
    CSrcLoc OnSymbolChanged(U32 fileNo);
    // Makes the function's item current (by its name as the box shows it, case-sensitive), none
    // for a symbol the box does not list; no navigation.
    void SetSelection(ELF_SYM_HANDLE symbol);
    // Empties both boxes and forgets the remembered texts.
    void Clear();

    // The box cleared and filled with the symbols' names (qualified: the functions' full names,
    // GetSymFullName), icons and handles (item data) in the order of their lower-case names; a
    // later symbol of the same lower-case name replaces an earlier one.
    static void FillSymbolBox(QComboBox* box, const QSymHandles& symbols, bool qualified);

private:
    static void SelectText(QComboBox* box, const QString& text);
    static void UpdateEnabled(QComboBox* box);

    QComboBox* m_scopeBox;
    QComboBox* m_symbolBox;
    QHash<U32, QString> m_scopeTexts;
    QHash<U32, QString> m_symbolTexts;
};
