#include "gui/runcontrol/TerminalWindow.h"

#include "device/SemiHost.h"
#include "gui/framework/NameListModel.h"
#include "gui/runcontrol/TerminalSettingsDialog.h"
#include "script/Action.h"

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

CTerminalWindow::CTerminalWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("TerminalWindow"), flags)
{
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_output = new QPlainTextEdit(content);
    m_output->setObjectName(QStringLiteral("textOutput"));
    m_output->setReadOnly(true);
    m_output->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_input = new QLineEdit(content);
    m_input->setObjectName(QStringLiteral("lineEditInput"));
    layout->addWidget(m_output);
    layout->addWidget(m_input);
    setCentralWidget(content);
    Gui::SetNoContentText(this);
    actionTerminalEnableSWO = AddSwitch("actionTerminalEnableSWO", "Capture SWO");
    actionTerminalEnableKVT = AddSwitch("actionTerminalEnableKVT", "Capture KVT");
    actionTerminalEnableSemi = AddSwitch("actionTerminalEnableSemi", "Enable Semihosting");
    actionTerminalConfigure = new QAction(QStringLiteral("Configure..."), this);
    actionTerminalConfigure->setObjectName(QStringLiteral("actionTerminalConfigure"));
    m_settings = new CTerminalSettingsDialog(this);
    connect(m_input, &QLineEdit::returnPressed, this, [this] {
        emit TextEntered(m_input->text());
        m_input->clear();
    });
    Action::LinkWindowActions(this);
    UpdateContent();
}

CTerminalWindow* CTerminalWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CTerminalWindow>(parent);
}

QAction* CTerminalWindow::AddSwitch(const char* name, const char* text)
{
    auto* action = new QAction(QString::fromLatin1(text), this);
    action->setObjectName(QString::fromLatin1(name));
    action->setCheckable(true);
    return action;
}

QString CTerminalWindow::GetText() const
{
    return m_output->toPlainText();
}

void CTerminalWindow::Clear()
{
    m_output->clear();
    UpdateContent();
}

void CTerminalWindow::StartSWO()
{
    SetCaptureSWO(true);
}

void CTerminalWindow::StopSWO()
{
    SetCaptureSWO(false);
}

void CTerminalWindow::AddText(QString text)
{
    if (text.isEmpty()) return;
    const bool wasEmpty = IsEmpty();
    m_output->moveCursor(QTextCursor::End);
    m_output->insertPlainText(text);
    m_output->ensureCursorVisible();
    if (wasEmpty) UpdateContent();
}

void CTerminalWindow::SetInputBoxFocus()
{
    m_input->setFocus();
}

void CTerminalWindow::SetCaptureSWO(bool on)
{
    m_captureSWO = on;
    UpdateActions();
}

void CTerminalWindow::SetCaptureKVT(bool on)
{
    m_captureKVT = on;
    UpdateActions();
}

void CTerminalWindow::SetSemihostingEnabled(bool on)
{
    m_semihosting = on;
    CSemiHost::GetInstance()->SetEnabled(on);
    AddText(on ? QStringLiteral(">> Semihosting IO active\n")
               : QStringLiteral(">> Semihosting IO inactive\n"));
    emit EnableSemihosting(on);
    UpdateActions();
}

bool CTerminalWindow::IsEmpty()
{
    return m_output->document()->isEmpty();
}

bool CTerminalWindow::IsCapturingSWO()
{
    return m_captureSWO;
}

bool CTerminalWindow::IsCapturingKVT()
{
    return m_captureKVT;
}

bool CTerminalWindow::IsSemihostingEnabled()
{
    return m_semihosting;
}

void CTerminalWindow::UpdateActions()
{
    actionTerminalEnableSWO->setChecked(m_captureSWO);
    actionTerminalEnableKVT->setChecked(m_captureKVT);
    actionTerminalEnableSemi->setChecked(m_semihosting);
}
