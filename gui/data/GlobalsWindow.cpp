/*
 * Lists the program's global symbols and searches a function's source text for the globals it
 * names. Init() rebuilds the rows from the symbol list of ElfWrap and drops repeated entries on
 * the way. GetGlobalVars() reads that same list directly and leaves the rows alone, so it does not
 * depend on an earlier Init().
 */
#include "gui/data/GlobalsWindow.h"

#include "app/SourceText.h"
#include "app/TextUtil.h"
#include "files/TvFile.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/TreeView.h"
#include "script/Action.h"

#include <QCursor>
#include <QDebug>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

CGlobalsWindow::CGlobalsWindow(QWidget* parent, Qt::WindowFlags flags)
    : CSymbolsWindow(parent, QStringLiteral("GlobalsWindow"), flags)
{
    // The list lasts for the program file.
    SetClearOnHide(false);
    SetClearOnDisconnect(false);
    SetEmptyWindowText(QStringLiteral("No global data"), -1);
    m_localSymbols = false;
    SetUpView([](QAbstractItemView* view) { view->setDragDropMode(QAbstractItemView::DragOnly); });
}

CGlobalsWindow* CGlobalsWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CGlobalsWindow>(parent);
}

void CGlobalsWindow::ConnectSignals() {}

void CGlobalsWindow::Init()
{
    QElapsedTimer timer;
    timer.start();
    Clear();
    const QSymHandles handles = ElfWrap::GetGlobalVarList();
    QSet<U32> seen;
    QSymbolList symbols;
    for (int i = 0; i < handles.size(); ++i) {
        const ELF_SYM_HANDLE handle = handles.at(i);
        const I64 address = ElfWrap::GetSymAddress(handle);
        // Aliases: one address shows once.
        if (address > 0 && seen.contains(U32(address))) continue;
        CSymbol symbol(handle, 0, U32(i));
        U32 key = 0;
        // A constant is told apart by its name, as it may have no address; the hash of the name
        // goes into the same set as the addresses.
        if (symbol.GetDataLocation().kind == ELF_LOC_CONST || !symbol.GetConstant().isEmpty()) {
            key = Util::HashText(symbol.GetName());
            if (seen.contains(key)) continue;
        } else {
            // Anything else needs an address above 0 to be listed. Of two variables at 0x20000000,
            // the one that comes first in the list keeps the row.
            if (address < 1) continue;
            key = U32(address);
        }
        seen.insert(key);
        symbols.append(symbol);
    }
    AddSymbols(symbols);
    qDebug() << "Globals window initialized in" << timer.elapsed() << "ms";
}

QSymHandles CGlobalsWindow::GetGlobalVars(ELF_SYM_HANDLE function)
{
    QSymHandles found;
    const QPair<CSrcLoc, CSrcLoc> range = ElfWrap::GetFuncSrcLineRange(function);
    const QString text = GetTextBetweenSrcLocs(range.first, range.second, QString());
    const QString fileName = TvFile::GetFileName(ElfWrap::GetSymDeclLoc(function).GetFilePath());
    QElapsedTimer timer;
    timer.start();
    if (!text.isEmpty() && !fileName.isEmpty()) {
        for (const ELF_SYM_HANDLE global : ElfWrap::GetGlobalVarList()) {
            const QString file = TvFile::GetFileName(ElfWrap::GetSymSrcLoc(global).GetFilePath());
            // File names are compared without regard to case, so "Main.c" and "main.c" count as
            // the same file.
            if (file.compare(fileName, Qt::CaseInsensitive) != 0) continue;
            // Names come from the program file: matched as written, never as a pattern.
            const QString name = ElfWrap::GetSymQualifiedName(global, true);
            // The word boundaries let "count" match in "count++" but not in "counter" or
            // "m_count", since an underscore is a word character.
            const QRegularExpression word(QStringLiteral("\\b") + QRegularExpression::escape(name) +
                                          QStringLiteral("\\b"));
            // The text is searched, not parsed: a global is also found where a local variable of
            // the same name hides it.
            if (word.match(text).hasMatch()) found.append(global);
        }
    }
    qDebug() << "Searched globals in function with" << int(range.second.line) - int(range.first.line)
             << "Lines:" << timer.elapsed();
    return found;
}

void CGlobalsWindow::OnContextMenuRequested(QPoint /*point*/)
{
    // The cursor gives a screen position, so the point passed in is not needed.
    const QPoint at = QCursor::pos();
    auto* menu = new CPopupMenu(at);
    AddDataMenuEntries(menu);
    if (!menu->isEmpty()) Prompt::ExecMenu(menu, at);
    delete menu;
}
