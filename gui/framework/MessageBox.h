#pragma once

#include "app/Types.h"
#include "gui/framework/Dialog.h"

#include <QDialogButtonBox>

#include <memory>

namespace Ui {
class MessageBox;
}
class QAbstractButton;
class QAction;

// The program's question box: icon, message, standard buttons and an optional "Do not show
// again" check box whose answer is remembered for the run (period 0xFFFFFFFF) or for a number
// of hours (in the settings under "AppData" and the box's object name, keyed by the text's hash).
class CMessageBox : public CDialog
{
    Q_OBJECT

public:
    static constexpr U32 FOR_THIS_RUN = 0xFFFFFFFF;

    explicit CMessageBox(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CMessageBox() override;

    // Three blanks, then the text trimmed and without "&".
    void SetTitle(const QString& text);
    // A compiled-in icon by file name; the icon label shows only when the image exists.
    void SetIcon(const QString& name);
    void SetButtons(QDialogButtonBox::StandardButtons buttons);
    // Makes one of the buttons the default, the one Enter presses, and gives it the focus.
    void SetDefaultButton(QDialogButtonBox::StandardButton which);
    // Hours the tick suppresses the question; 0 shows no check box.
    void SetDoNotShowAgainPeriod(U32 hours);
    // Shows the box unless a remembered answer applies.
    void Exec();

    // The clock of the timed records, in milliseconds since the epoch; null restores the real one.
    using Clock = qint64 (*)();
    static void SetClock(Clock clock);
    // Forgets the answers remembered for this run.
    static void ClearRunAnswers();

    std::unique_ptr<Ui::MessageBox> ui;

private slots:
    void OnButtonClicked(QAbstractButton* button);

private:
    QString MessageKey() const;

    U32 m_period = 0;
};

// The questions of the application. Results: 1 Yes, Ok or Apply; 0 No; 2 Cancel, Escape or any
// other button.
namespace MsgBox {

// The default button is the Ok button, or without one the Yes button, unless one is given.
int Show(const QString& title, const QString& text, U32 period, const QString& iconName,
         QDialogButtonBox::StandardButtons buttons,
         QDialogButtonBox::StandardButton defaultButton = QDialogButtonBox::NoButton);

int ReloadProgramFile();
int StopDebugging();
int TargetConnectionLost();
int SaveProjectChanges();
// Whether to trust a project file and run its script; changed: it was trusted, but its text
// has changed since; probeScript: the probe script beside it, new or changed since the project
// was trusted. No is the default button.
int TrustProject(const QString& path, bool changed, const QString& probeScript = QString());
int BackgroundMemoryAccessUnavailable();

// "Clear all Breakpoints? " style question before a window clears itself, with "Do not show
// again" for the run.
int ConfirmClear(QAction* action);
// The clear question's name of what is cleared, found from the action's window; empty without.
using ClearPostfixLookup = QString (*)(QAction* action);
void SetClearPostfixLookup(ClearPostfixLookup lookup);
// The question ConfirmClear asks (title, text).
QString GetClearTitle(QAction* action);
QString GetClearText(QAction* action);

} // namespace MsgBox
