#include "TestHost.h"

#include "app/ScriptConst.h"
#include "app/TextUtil.h"
#include "script/Action.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>

CDemoWindow::CDemoWindow(QWidget* parent, const QString& name, bool withContent)
    : CWindow(parent, name), m_content(withContent)
{
    if (m_content) {
        table = new QTableWidget(0, 2, this);
        table->setHorizontalHeaderLabels({QStringLiteral("Expression"), QStringLiteral("Value")});
        table->horizontalHeader()->setStretchLastSection(true);
        table->verticalHeader()->hide();
        setCentralWidget(table);
        setFocusProxy(table);
    } else {
        setCentralWidget(new QWidget(this));
    }
    UpdateContent();
}

void CDemoWindow::Update(U32 pc)
{
    updates.push_back(pc);
    if (!table) return;
    const QStringList names{QStringLiteral("PC"), QStringLiteral("PC & ~1"), QStringLiteral("counter")};
    const QStringList values{QStringLiteral("0x%1").arg(pc, 8, 16, QLatin1Char('0')),
                             QStringLiteral("0x%1").arg(pc & ~1u, 8, 16, QLatin1Char('0')),
                             QString::number(updates.size())};
    table->setRowCount(int(names.size()));
    for (int row = 0; row < names.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(names[row]));
        table->setItem(row, 1, new QTableWidgetItem(values[row]));
    }
}

void CDemoWindow::Clear()
{
    ++clears;
    if (table) table->setRowCount(0);
    CWindow::Clear();
}

int CDemoWindow::RowCount() const
{
    return table ? table->rowCount() : 0;
}

CTestMainWindow::CTestMainWindow() : CWindow(nullptr, QStringLiteral("MainWindow"))
{
    setWindowTitle(QStringLiteral("Zelvo"));
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    setCentralWidget(new QWidget(this));
    centralWidget()->hide();
    actionWindowShow =
        MakeCommand("actionWindowShow", Action::CMD_WindowShow, SLOT(OnActionWindowShowTriggered()));
    actionWindowClose =
        MakeCommand("actionWindowClose", Action::CMD_WindowClose, SLOT(OnActionWindowCloseTriggered()));
    actionWinSetDisplayFormat = MakeCommand("actionWinSetDisplayFormat", Action::CMD_WinSetDisplayFormat,
                                            SLOT(OnActionWinSetDisplayFormatTriggered()));
    actionWindowClear =
        MakeCommand("actionWindowClear", Action::CMD_WindowClear, SLOT(OnActionWindowClearTriggered()));
    bar = CStatusBar::_GetSingleton(this);
    setStatusBar(bar);
    bar->SetStatusMessage(QStringLiteral("Ready"));
    bar->SetConnectionInfo(QStringLiteral("Disconnected"));
    resize(720, 420);
}

CTestMainWindow::~CTestMainWindow()
{
    // The windows go before the main window's own parts.
    for (CWindow* window : windows)
        delete window->GetDock();
}

QAction* CTestMainWindow::MakeCommand(const char* name, int id, const char* slot)
{
    QAction* action = new QAction(this);
    action->setObjectName(QLatin1String(name));
    Action::LinkAction(action, id);
    Connect(action, SIGNAL(triggered()), this, slot);
    return action;
}

CDockWindow* CTestMainWindow::AddWindow(CWindow* window, Qt::DockWidgetArea area)
{
    CDockWindow* dock = new CDockWindow(this);
    dock->setObjectName(window->objectName());
    dock->setWindowTitle(window->objectName());
    dock->setWidget(window);
    window->setWindowTitle(window->objectName());
    addDockWidget(area, dock);
    windows.append(window);
    connect(dock, SIGNAL(visibilityChanged(bool)), window, SIGNAL(VisibilityChanged(bool)));
    connect(dock, SIGNAL(topLevelChanged(bool)), window, SIGNAL(FloatingStateChanged(bool)));
    connect(window, SIGNAL(StatusTextChanged()), this, SLOT(OnWindowStatusTextChanged()));
    return dock;
}

void CTestMainWindow::CreateDemoWindows()
{
    watched = new CDemoWindow(this, QStringLiteral("Watched Data"), true);
    callStack = new CDemoWindow(this, QStringLiteral("Call Stack"), false);
    AddWindow(watched, Qt::LeftDockWidgetArea);
    AddWindow(callStack, Qt::RightDockWidgetArea);
}

CWindow* CTestMainWindow::FindWindow(const QString& name)
{
    const QString plain = Util::Unquote(name);
    for (CWindow* window : windows)
        if (window->GetName().compare(plain, Qt::CaseInsensitive) == 0) return window;
    for (const QString& alias : CWindow::GetNameAliases(plain))
        for (CWindow* window : windows)
            if (window->GetName().compare(alias, Qt::CaseInsensitive) == 0) return window;
    return nullptr;
}

CWindow* CTestMainWindow::FindArgWindow(int id)
{
    const QStringList args = Action::GetArgs(id);
    CWindow* window = args.isEmpty() ? nullptr : FindWindow(args.front());
    Action::SetResult(id, 0);
    if (!window) {
        Action::SetError(id, QStringLiteral("unknown window"), args.value(0));
        Action::SetResult(id, -1);
    }
    return window;
}

void CTestMainWindow::OnActionWindowShowTriggered()
{
    if (CWindow* window = FindArgWindow(Action::CMD_WindowShow)) {
        window->GetDock()->show();
        window->GetDock()->raise();
    }
}

void CTestMainWindow::OnActionWindowCloseTriggered()
{
    CDockWindow* dock = nullptr;
    if (Action::GetArgs(Action::CMD_WindowClose).isEmpty()) {
        dock = FindParentDockWindow(QApplication::focusWidget());
        if (!dock || !dock->IsFocused()) {
            Action::SetSilent(Action::CMD_WindowClose);
            return;
        }
    } else if (CWindow* window = FindArgWindow(Action::CMD_WindowClose)) {
        dock = window->GetDock();
    }
    if (dock) dock->hide();
}

void CTestMainWindow::OnActionWinSetDisplayFormatTriggered()
{
    if (!Action::CheckParamCount(Action::CMD_WinSetDisplayFormat, 2)) return;
    CWindow* window = FindArgWindow(Action::CMD_WinSetDisplayFormat);
    if (!window) return;
    const int format = Script::ConstToInt(Action::GetArgs(Action::CMD_WinSetDisplayFormat).value(1));
    if (format < 0) {
        Action::SetError(Action::CMD_WinSetDisplayFormat, QStringLiteral("invalid parameter"));
        return;
    }
    window->SetDisplayFormat(format);
}

void CTestMainWindow::OnActionWindowClearTriggered()
{
    CWindow* window = FindArgWindow(Action::CMD_WindowClear);
    if (!window) return;
    if (!window->IsContentsModifiable()) {
        Action::SetError(Action::CMD_WindowClear, QStringLiteral("invalid parameter"));
        return;
    }
    window->Clear();
}

void CTestMainWindow::OnWindowStatusTextChanged()
{
    CWindow* window = qobject_cast<CWindow*>(sender());
    if (window && window->HasFocus()) bar->SetActiveWindowStatus(window->GetStatusText());
}
