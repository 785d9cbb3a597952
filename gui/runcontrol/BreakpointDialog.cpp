/*
 * Moves a breakpoint record into controls and back. The constructor fills the task and type lists
 * first, because SetBreakpoint looks up its entries in them; GetBreakpoint later reads the
 * controls, taking only address and location from the record kept by SetBreakpoint. Switching the
 * extra actions does not resize the dialog directly: the click starts a timer, whose slot shows or
 * hides the fields and then fits the dialog. Accepting stores the inputs before the dialog closes.
 */
#include "gui/runcontrol/BreakpointDialog.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/TextUtil.h"
#include "app/ValueText.h"
#include "device/DeviceJob.h"
#include "gui/framework/Look.h"
#include "gui/runcontrol/BreakpointWindow.h"
#include "script/Plugin.h"
#include "script/PluginListView.h"
#include "ui_BreakpointDialog.h"

#include <QLayout>
#include <QSettings>
#include <QTimer>

#include <algorithm>

namespace {

// The display texts of the implementation types, in type order.
const char* const kBpTypeNames[] = {"BP_TYPE_ANY", "BP_TYPE_HARD", "BP_TYPE_SOFT"};

// The digit-group separator of the skip count: a punctuation space, never read as part of a
// number elsewhere.
constexpr char16_t kSkipGroupSeparator = 0x2008;

// The same texts fill the type list, select the entry in SetBreakpoint and are turned back into a
// number by Script::ConstToInt in GetBreakpoint, so they have to stay texts that function can
// read. A type above 2 gives an empty text.
QString BpTypeText(U32 type)
{
    return type < 3 ? QString::fromLatin1(Script::GetConstText(kBpTypeNames[type])) : QString();
}

} // namespace

CBreakpointDialog::CBreakpointDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags), ui(std::make_unique<Ui::BreakpointDialog>())
{
    if (objectName().isEmpty()) setObjectName(QStringLiteral("BreakpointDialog"));
    ui->setupUi(this);
    Gui::SetupDialog(this);
    m_sizeUpdateTimer = new QTimer(this);
    m_sizeUpdateTimer->setSingleShot(true);
    m_sizeUpdateTimer->setInterval(100);
    // The two line edits start at the same column.
    const int labelWidth =
        std::max(ui->labelMsgBox->sizeHint().width(), ui->labelConsoleMsg->sizeHint().width());
    ui->labelMsgBox->setMinimumWidth(labelWidth);
    ui->labelConsoleMsg->setMinimumWidth(labelWidth);
    FillTaskEntries();
    FillTypeEntries();
    resize(250, minimumSizeHint().height());
    connect(ui->groupBoxExtraActions, &QGroupBox::clicked, this,
            &CBreakpointDialog::OnCheckBoxExtraActionsStateChanged);
    connect(ui->checkBoxEnabled, &QCheckBox::stateChanged, this,
            &CBreakpointDialog::OnCheckBoxEnabledStateChanged);
    connect(m_sizeUpdateTimer, &QTimer::timeout, this, &CBreakpointDialog::OnSizeUpdateTimerTimeout);
    SetExtraActionsVisible(ui->groupBoxExtraActions->isChecked());
}

CBreakpointDialog::~CBreakpointDialog() = default;

void CBreakpointDialog::FillTaskEntries()
{
    QComboBox* box = ui->comboBoxTaskFilter;
    box->clear();
    box->addItem(QStringLiteral("none"), QString());
    // A hidden task window is not kept current by itself.
    if (auto* tasks = dynamic_cast<CWindow*>(Plugin::FindWindowById(0));
        tasks != nullptr && !tasks->IsVisible())
        Plugin::RequestWindowUpdate(0);
    const auto current = Plugin::GetApi().GetCurrentTaskId;
    const int currentId = current != nullptr ? current() : 0;
    // The entry shows name and id but carries the bare name as its data. SetBreakpoint searches
    // that data, while GetBreakpoint cuts the parentheses from the text, so "Idle (3)" comes back
    // as "Idle".
    for (const QString& name : Plugin::GetTaskNames()) {
        const int id = Plugin::GetTaskId(name);
        const QString text = name + QLatin1Char(' ') + Util::Parenthesize(QString::number(id));
        if (id == currentId)
            box->addItem(Gui::GetIcon(QStringLiteral("arrow-pc.png")), text, name);
        else
            box->addItem(text, name);
    }
}

void CBreakpointDialog::FillTypeEntries()
{
    ui->comboBoxType->clear();
    for (U32 type = 0; type < 3; ++type)
        ui->comboBoxType->addItem(BpTypeText(type));
}

void CBreakpointDialog::SetBreakpoint(const CBreakpoint& bp)
{
    const bool derived = !bp.HasLocation() &&
                         CBreakpointWindow::GetInstance()->GetBreakpointsModel()->HasDerivedBP(bp.address);
    ui->groupBox->setTitle(derived ? QStringLiteral("Derived Breakpoint") : QStringLiteral("Breakpoint"));
    ui->labelLocation->setText(bp.GetLocationText());

    const int condition =
        ui->comboBoxExpression->findText(bp.condition, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (condition >= 0)
        ui->comboBoxExpression->setCurrentIndex(condition);
    else
        ui->comboBoxExpression->setEditText(bp.condition);

    const int type =
        ui->comboBoxType->findText(BpTypeText(bp.type), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A type without an entry falls back to the first one, as findText answers -1 for it.
    ui->comboBoxType->setCurrentIndex(std::max(type, 0));
    ui->checkBoxEnabled->setChecked(bp.state != BP_STATE_DISABLED);
    if (bp.triggerOnChange)
        ui->radioButtonTriggerWhenChanged->setChecked(true);
    else
        ui->radioButtonTriggerWhenTrue->setChecked(true);
    ui->lineEditSkipCount->setText(CUtil::FormatInt(bp.skipCount, true, QChar(kSkipGroupSeparator)));

    const int task = ui->comboBoxTaskFilter->findData(bp.taskFilter, Qt::UserRole,
                                                      Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (task >= 0)
        ui->comboBoxTaskFilter->setCurrentIndex(task);
    else
        ui->comboBoxTaskFilter->setEditText(bp.taskFilter);

    if (!bp.consoleText.isEmpty()) ui->lineEditConsoleText->setText(bp.consoleText);
    if (!bp.messageBoxText.isEmpty()) ui->lineEditMsgBoxText->setText(bp.messageBoxText);
    const bool extra = !bp.consoleText.isEmpty() || !bp.messageBoxText.isEmpty();
    ui->groupBoxExtraActions->setChecked(extra);
    // Fitted at once: the dialog is not shown yet, nothing jumps.
    OnSizeUpdateTimerTimeout();
    // Kept for GetBreakpoint, since no control holds the address or the numeric location.
    m_bp = bp;
}

CBreakpoint CBreakpointDialog::GetBreakpoint() const
{
    CBreakpoint bp;
    bp.address = m_bp.address;
    bp.location = m_bp.location;
    bp.condition = ui->comboBoxExpression->currentText();
    bp.triggerOnChange = ui->radioButtonTriggerWhenChanged->isChecked();
    // The separator inserted by SetBreakpoint has to go before parsing: 12000 is shown in two
    // groups and read back as 12000. Text that is still no decimal number counts as 0.
    QString skip = ui->lineEditSkipCount->text();
    skip.remove(QChar(kSkipGroupSeparator));
    bool isNumber = false;
    const I32 count = Util::TextToInteger<I32>(skip, &isNumber, 10);
    bp.skipCount = isNumber ? count : 0;
    QString task =
        Util::RemoveDelimited(ui->comboBoxTaskFilter->currentText(), QStringLiteral("()")).simplified();
    if (task.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) task.clear();
    bp.taskFilter = task;
    // With the group unchecked both texts stay empty in the record, even if the hidden line edits
    // still hold something.
    if (ui->groupBoxExtraActions->isChecked()) {
        bp.consoleText = ui->lineEditConsoleText->text();
        bp.messageBoxText = ui->lineEditMsgBoxText->text();
    }
    bp.state = ui->checkBoxEnabled->isChecked() ? BP_STATE_ON : BP_STATE_DISABLED;
    const int type = Script::ConstToInt(ui->comboBoxType->currentText());
    bp.type = type < 0 ? U32(BP_TYPE_ANY) : U32(type);
    return bp;
}

void CBreakpointDialog::SetExtraActionsVisible(bool visible)
{
    QGroupBox* group = ui->groupBoxExtraActions;
    group->setFlat(!visible);
    ui->frameMessageBox->setVisible(visible);
    ui->frameConsoleText->setVisible(visible);
    if (visible) {
        // The other branch fixes the height, which sets minimum and maximum alike, so both limits
        // are lifted here. Otherwise the group would stay at title height with its fields shown.
        group->setMinimumHeight(0);
        group->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        // Sized by the check box so that it follows the font: a hint of 20 pixels gives 21.
        group->setFixedHeight(int(1.05 * ui->checkBoxEnabled->sizeHint().height()));
    }
    group->setMaximumWidth(QWIDGETSIZE_MAX);
}

void CBreakpointDialog::OnCheckBoxExtraActionsStateChanged()
{
    // Starting a running timer begins its interval again, so several quick clicks end in one new
    // layout.
    m_sizeUpdateTimer->start();
}

void CBreakpointDialog::OnCheckBoxEnabledStateChanged() {}

void CBreakpointDialog::OnSizeUpdateTimerTimeout()
{
    SetExtraActionsVisible(ui->groupBoxExtraActions->isChecked());
    // The minimum follows the hidden fields only once every layout between them and the dialog
    // has run again, innermost first.
    for (QWidget* widget = ui->groupBoxExtraActions; widget != nullptr; widget = widget->parentWidget()) {
        widget->updateGeometry();
        if (QLayout* own = widget->layout()) {
            own->invalidate();
            own->activate();
        }
        if (widget == this) break;
    }
    adjustSize();
    // Ten pixels is meant to be too small: Qt does not resize a widget below its minimum, so the
    // height ends at what the layout needs for the fields now visible.
    resize(250, 10);
    repaint();
}

void CBreakpointDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    Gui::CenterOnParent(this);
}

void CBreakpointDialog::SaveSettings()
{
    // The current expression goes first and removeDuplicates keeps the first occurrence, so a
    // reused expression moves to the front: "b" chosen from a, b, c is stored as b, a, c.
    QStringList recent{ui->comboBoxExpression->currentText()};
    for (int i = 0; i < ui->comboBoxExpression->count(); ++i)
        recent.append(ui->comboBoxExpression->itemText(i));
    recent.removeDuplicates();
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(QStringLiteral("BreakpointDialog"));
    settings.setValue(QStringLiteral("RecentExpressionsList"), recent);
    settings.setValue(QStringLiteral("DoTriggerOnChange"), ui->radioButtonTriggerWhenChanged->isChecked());
    settings.setValue(QStringLiteral("SkipCount"), ui->lineEditSkipCount->text());
    settings.setValue(QStringLiteral("FilterTaskID"), ui->comboBoxTaskFilter->currentData().toString());
    settings.setValue(QStringLiteral("ExtraActionMsgBoxText"), ui->lineEditMsgBoxText->text());
    settings.setValue(QStringLiteral("ExtraActionConsoleText"), ui->lineEditConsoleText->text());
}

void CBreakpointDialog::accept()
{
    SaveSettings();
    m_ownResult = 1;
    CDialog::accept();
}
