/*
 * Asks the user questions and reduces the clicked button to 1, 0 or 2. The functions of MsgBox end
 * in Show, which fills a box and calls Exec; Exec first looks for a record under the hash of the
 * message text and shows the box when none applies. OnButtonClicked sets the result and, with the
 * tick set, writes the record a later Exec finds: the answer itself for this run, or an end time
 * in the settings. The text has to be set before Exec, as it is the key of both records.
 */
#include "gui/framework/MessageBox.h"
#include "ui_MessageBox.h"

#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"

#include <QAction>
#include <QDateTime>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <unordered_map>

namespace {

// Answers given with the tick for this run, by message key.
std::unordered_map<U32, int>& RunAnswers()
{
    // Built on first use, so no static initializer can meet it unbuilt.
    static std::unordered_map<U32, int> answers;
    return answers;
}

CMessageBox::Clock g_messageClock = QDateTime::currentMSecsSinceEpoch;

MsgBox::ClearPostfixLookup g_postfixLookup = nullptr;

bool ShowDoNotShowAgain()
{
    // Preset to 1, so the check box stays available when the lookup writes no value.
    U32 value = 1;
    SYSVAR_GetValue(SYSVAR_GetInfo(PREF_DIALOG_SHOW_DNSA), &value);
    return value != 0;
}

} // namespace

CMessageBox::CMessageBox(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags), ui(std::make_unique<Ui::MessageBox>())
{
    m_ownResult = 0;
    ui->setupUi(this);
    Action::LinkWindowActions(this);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
    SetButtons(QDialogButtonBox::Ok);
    SetDoNotShowAgainPeriod(0);
    resize(200, 0);
    connect(ui->buttonBox, &QDialogButtonBox::clicked, this, &CMessageBox::OnButtonClicked);
}

CMessageBox::~CMessageBox() = default;

void CMessageBox::SetTitle(const QString& text)
{
    setWindowTitle(QStringLiteral("   ") + text.trimmed().remove(QLatin1Char('&')));
}

void CMessageBox::SetIcon(const QString& name)
{
    const QPixmap& pixmap = Gui::GetPixmap(name, true);
    const bool exists = !pixmap.isNull() && !pixmap.size().isEmpty();
    if (exists) ui->labelIcon->setPixmap(pixmap);
    ui->labelIcon->setVisible(exists);
}

// Gives all buttons the width of the widest one, at least 25 pixels, and then picks a default, so
// a caller with its own choice has to call SetDefaultButton afterwards, as Show does.
void CMessageBox::SetButtons(QDialogButtonBox::StandardButtons buttons)
{
    ui->buttonBox->setStandardButtons(buttons);
    const QList<QAbstractButton*> list = ui->buttonBox->buttons();
    int width = 25;
    for (const QAbstractButton* button : list)
        width = std::max(width, button->sizeHint().width());
    for (QAbstractButton* button : list)
        button->setMinimumWidth(width);
    // One or two buttons are centred; three or more keep the place the style gives them.
    ui->buttonBox->setCenterButtons(list.size() < 3);
    // A box with neither Ok nor Yes keeps its default as it is, because SetDefaultButton returns
    // for a button it does not find.
    SetDefaultButton(ui->buttonBox->button(QDialogButtonBox::Ok) ? QDialogButtonBox::Ok
                                                                 : QDialogButtonBox::Yes);
}

void CMessageBox::SetDefaultButton(QDialogButtonBox::StandardButton which)
{
    QPushButton* button = ui->buttonBox->button(which);
    if (!button) return;
    // The old default is cleared first, so that a single button answers Enter.
    for (QAbstractButton* other : ui->buttonBox->buttons()) {
        if (QPushButton* push = qobject_cast<QPushButton*>(other)) push->setDefault(false);
    }
    button->setDefault(true);
    button->setFocus();
}

void CMessageBox::SetDoNotShowAgainPeriod(U32 hours)
{
    m_period = hours;
    const bool visible = hours != 0 && ShowDoNotShowAgain();
    ui->checkBoxDoNotShowAgain->setVisible(visible);
    ui->lineBottom->setVisible(visible);
    // Tested before the hours, as it would otherwise read as 4294967295 hours.
    if (hours == FOR_THIS_RUN)
        ui->checkBoxDoNotShowAgain->setText(QStringLiteral("Do not show again"));
    else if (hours == 24)
        ui->checkBoxDoNotShowAgain->setText(QStringLiteral("Do not show again today"));
    else
        ui->checkBoxDoNotShowAgain->setText(QStringLiteral("Do not show again for %1 hours").arg(hours));
}

QString CMessageBox::MessageKey() const
{
    // The key comes from the wording, so a message whose text differs, be it by a file name, has a
    // record of its own.
    return QString::number(Util::HashText(ui->labelMessage->text()));
}

void CMessageBox::Exec()
{
    const U32 hash = Util::HashText(ui->labelMessage->text());
    // The answers of this run are looked up first and give back the very answer given, 1 or 0.
    const auto remembered = RunAnswers().find(hash);
    if (remembered != RunAnswers().end()) {
        m_ownResult = remembered->second;
        setResult(remembered->second);
        return;
    }
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(objectName());
    // Without a record the end is 0, a time long past, so the box is shown.
    const qint64 end = settings.value(MessageKey(), 0).toLongLong();
    if (g_messageClock() < end) {
        m_ownResult = 0;
        setResult(0);
        return;
    }
    Prompt::ExecDialog(this);
}

void CMessageBox::OnButtonClicked(QAbstractButton* button)
{
    // Ok has the accept role and Cancel the reject role, so Cancel ends in the default branch with
    // 2.
    switch (ui->buttonBox->buttonRole(button)) {
    case QDialogButtonBox::AcceptRole:
    case QDialogButtonBox::YesRole:
    case QDialogButtonBox::ApplyRole:
        m_ownResult = 1;
        break;
    case QDialogButtonBox::NoRole:
        m_ownResult = 0;
        break;
    default:
        m_ownResult = 2;
        break;
    }
    const QString text = ui->labelMessage->text();
    // Cancel is no answer to remember: the tick is ignored with it and the question comes again.
    if (m_ownResult != 2 && ui->checkBoxDoNotShowAgain->isChecked() && !text.isEmpty() && m_period != 0) {
        if (m_period == FOR_THIS_RUN) {
            RunAnswers()[Util::HashText(text)] = m_ownResult;
        } else {
            QSettings settings;
            settings.beginGroup(QStringLiteral("AppData"));
            settings.beginGroup(objectName());
            // Widened before the product: 24 hours are 86400000 ms, but from 1194 hours on the
            // count exceeds 32 bits.
            settings.setValue(MessageKey(), g_messageClock() + qint64(m_period) * 3600000);
        }
    }
    close();
}

void CMessageBox::SetClock(Clock clock)
{
    g_messageClock = clock ? clock : QDateTime::currentMSecsSinceEpoch;
}

void CMessageBox::ClearRunAnswers()
{
    RunAnswers().clear();
}

namespace MsgBox {

int Show(const QString& title, const QString& text, U32 period, const QString& iconName,
         QDialogButtonBox::StandardButtons buttons, QDialogButtonBox::StandardButton defaultButton)
{
    CMessageBox box(Gui::GetMainWindow());
    box.SetTitle(title);
    box.ui->labelMessage->setText(text);
    box.SetIcon(iconName);
    box.SetButtons(buttons);
    if (defaultButton != QDialogButtonBox::NoButton) box.SetDefaultButton(defaultButton);
    box.SetDoNotShowAgainPeriod(period);
    box.Exec();
    return box.GetResult();
}

int ReloadProgramFile()
{
    return Show(
        QStringLiteral("Reload Program File"),
        QStringLiteral(
            "The program file has been modified by another application.<br>Do you want to reload it?"),
        0, QString(), QDialogButtonBox::Yes | QDialogButtonBox::No);
}

int TrustProject(const QString& path, bool changed, const QString& probeScript)
{
    QString what =
        changed ? QStringLiteral("The project file has been changed outside Zelvo since it was trusted:")
                : QStringLiteral("The project file is not trusted yet:");
    // Escaped because the message carries line break tags: a "<" or "&" in the path would
    // otherwise be read as markup.
    what += QStringLiteral("<br>") + path.toHtmlEscaped();
    // A probe script replaces the wording about the project, whatever changed says.
    if (!probeScript.isEmpty()) {
        what = QStringLiteral("The probe script beside the project file is new or has changed since the "
                              "project was trusted:<br>") +
               probeScript.toHtmlEscaped() + QStringLiteral("<br>beside<br>") + path.toHtmlEscaped();
    }
    return Show(QStringLiteral("Trust Project?"),
                what + QStringLiteral(
                           "<br><br>Opening it runs its script and any probe script beside it, "
                           "which can replace files, load plugins and connect to other computers.<br>Trust "
                           "this project and run it?"),
                0, QStringLiteral("document--exclamation.png"), QDialogButtonBox::Yes | QDialogButtonBox::No,
                QDialogButtonBox::No);
}

int StopDebugging()
{
    return Show(QStringLiteral("Stop Debugging"), QStringLiteral("Close this Session?"), 0,
                QStringLiteral("control-power-red.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
}

int TargetConnectionLost()
{
    return Show(QStringLiteral("Target Connection Lost"),
                QStringLiteral("Failed to read target status. Abort Debug Session?"), 0,
                QStringLiteral("control-power-red.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
}

int SaveProjectChanges()
{
    return Show(QStringLiteral("Save Project Changes?"),
                QStringLiteral("The current project was modified. Save changes?"), 0,
                QStringLiteral("document--pencil.png"),
                QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
}

int BackgroundMemoryAccessUnavailable()
{
    return Show(QStringLiteral("Background Memory Access Unavailable"),
                QStringLiteral("Auto Refresh will periodically read memory.\n"
                               "The target device does not support background memory access.\n"
                               "Reading memory while the target is running affects the application "
                               "performance.\n\nProceed and activate Auto-Refresh?"),
                0, QString(), QDialogButtonBox::Yes | QDialogButtonBox::No);
}

void SetClearPostfixLookup(ClearPostfixLookup lookup)
{
    g_postfixLookup = lookup;
}

QString GetClearTitle(QAction* action)
{
    return action ? action->text() : QStringLiteral("Clear");
}

QString GetClearText(QAction* action)
{
    if (!action) return QStringLiteral("Clear? ");
    const QString postfix = g_postfixLookup ? g_postfixLookup(action) : QString();
    QString text = postfix.isEmpty() ? action->text() : action->text() + QLatin1Char(' ') + postfix;
    // Done after the postfix is added: "Clear &All" with "Breakpoints" becomes "Clear &All
    // Breakpoints", then "Clear all Breakpoints", and the question ends in "? ".
    text.replace(QStringLiteral("All"), QStringLiteral("all")).remove(QLatin1Char('&'));
    return text + QStringLiteral("? ");
}

int ConfirmClear(QAction* action)
{
    // The text names what is cleared, so a tick silences this wording and leaves differently
    // worded questions alone.
    return Show(GetClearTitle(action), GetClearText(action), CMessageBox::FOR_THIS_RUN,
                QStringLiteral("broom.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
}

} // namespace MsgBox
