// The find dialog of Edit.Find and File.Find.
#include "gui/main/MainWindow.h"

#include "elf/ElfWrap.h"
#include "gui/source/FindReplaceDialog.h"
#include "gui/source/SourceWindow.h"

void CMainWindow::ShowFindDialog(const QString& text, int lookIn)
{
    // A new dialog each time; it deletes itself when closed.
    CFindReplaceDialog* dialog = new CFindReplaceDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (m_sourceWindow) {
        const QString current = m_sourceWindow->GetActiveFile().path;
        if (!current.isEmpty()) dialog->SetDocuments(current);
        dialog->SetOpenDocuments(m_sourceWindow->GetFilePaths());
        connect(dialog, &CFindReplaceDialog::MatchFound, m_sourceWindow, &CSourceWindow::SelectTextIn);
    }
    dialog->SetProjectFiles(ElfWrap::GetFilePaths());
    dialog->SetLookIn(lookIn);
    if (!text.isEmpty()) dialog->SetFindWhatText(text);
    dialog->show();
}
