// The memory window's form, toolbar, context menu, commands and settings.
#include "gui/data/MemoryWindow.h"

#include "app/NumberText.h"
#include "device/Device.h"
#include "device/DeviceDataProvider.h"
#include "elf/ElfWrap.h"
#include "elf/ElfWrapMutex.h"
#include "gui/data/GenericMemoryDialog.h"
#include "gui/data/MemoryWindowForm.h"
#include "gui/framework/ConsoleWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/InputDialog.h"
#include "gui/framework/Look.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/MessageBox.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"
#include "script/ActionTable.h"

#include <QComboBox>
#include <QCursor>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMutexLocker>
#include <QSettings>
#include <QTextEdit>
#include <QToolBar>

#include <algorithm>
#include <cmath>

namespace {

// The refresh rates offered, " off" last.
const char* const kRefreshRates[] = {" 100 ms", " 200 ms", " 500 ms", " 1 s", " 2 s", " 5 s", " off"};
// Caps the list both when an address is added and when a saved list is loaded.
constexpr int kHistoryLimit = 10;
const QString kWrongCount = QStringLiteral("wrong parameter count");

// The text of the single argument a window action carries in its data; false when it carries a
// list of another length (the action's data then says so), and no text when it carries none.
bool TakeActionArgument(QAction* action, QString* text, bool* given)
{
    *given = false;
    // Data that is not a string list, such as an empty variant or the plain number left by a
    // cancelled dialog, counts as no argument, so the caller goes on to ask the user.
    const QVariant data = action->data();
    if (data.typeId() != QMetaType::QStringList) return true;
    const QStringList args = data.toStringList();
    if (args.size() != 1) {
        // The text replaces the list, so a later trigger finds no string list in the data and is
        // treated as one without an argument.
        action->setData(kWrongCount);
        return false;
    }
    *given = true;
    *text = args.front();
    return true;
}

// A hexadecimal address text ("0x" allowed); -1 when it is none.
I64 ReadHexAddressText(const QString& text)
{
    // The result is 64 bits wide so that -1 stays apart from the highest address: "FFFFFFFF" comes
    // back as 4294967295.
    U64 value = 0;
    if (!Util::ReadUnsigned(text.trimmed(), 0xFFFFFFFFull, &value, 16)) return -1;
    return I64(value);
}

} // namespace

// Makes the actions without touching the form's widgets, so they exist before the tool bar does.
// It has to run before LoadSettings, SyncFormatActions and ConnectSignals, which use the action
// pointers without testing them.
void CMemoryWindow::InitActions()
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAcceptDrops(true);
    const char* const icons = ":/Resources/Icons/";
    auto make = [this, icons](const char* name, const char* text, const char* tip, const char* icon,
                              const char* key, bool checkable = false, bool checked = false) {
        // The joined path needs a named variable, since MakeAction receives a bare pointer into
        // its bytes. An action without an icon passes null instead of an empty path.
        const QByteArray path = icon ? QByteArray(icons) + icon : QByteArray();
        return MakeAction({name, text, tip, icon ? path.constData() : nullptr, key, checkable, checked});
    };
    // In Qt's key sequence notation the comma separates two strokes: Alt+M is pressed first, then
    // the second combination.
    ui->actionMemoryView1ByteItems =
        make("actionMemoryView1ByteItems", "Display &1 Byte Items", "Display 1 Byte Items",
             "notification-counter.png", "Alt+M, Alt+1", true, true);
    ui->actionMemoryView2ByteItems =
        make("actionMemoryView2ByteItems", "Display &2 Byte Items", "Display 2 Byte Items",
             "notification-counter-02.png", "Alt+M, Alt+2", true);
    ui->actionMemoryView4ByteItems =
        make("actionMemoryView4ByteItems", "Display &4 Byte Items", "Display 4 Byte Items",
             "notification-counter-04.png", "Alt+M, Alt+3", true);
    ui->actionMemoryAccess1ByteItems =
        make("actionMemoryAccess1ByteItems", "Access 1 Byte Items", "Access 1 Byte Items",
             "notification-counter-blue.png", "Alt+M, Alt+4", true, true);
    ui->actionMemoryAccess2ByteItems =
        make("actionMemoryAccess2ByteItems", "Access 2 Byte Items", "Access 2 Byte Items",
             "notification-counter-02-blue.png", "Alt+M, Alt+5", true);
    ui->actionMemoryAccess4ByteItems =
        make("actionMemoryAccess4ByteItems", "Access 4 Byte Items", "Access 4 Byte Items",
             "notification-counter-04-blue.png", "Alt+M, Alt+6", true);
    ui->actionMemoryFill =
        make("actionMemoryFill", "&Fill", "Fill Memory Area", "paint-can-medium.png", "Alt+M, Alt+F");
    ui->actionMemoryLoad =
        make("actionMemoryLoad", "&Load", "Load Memory Data from File", "drive-upload.png", "Alt+M, Alt+L");
    ui->actionMemorySave =
        make("actionMemorySave", "Sav&e", "Save Memory Data to File", "drive-download.png", "Alt+M, Alt+S");
    ui->actionMemoryViewAddress = make("actionMemoryViewAddress", "&Goto Address...",
                                       "View Address in Memory Window", "goto_address.png", "Alt+M, Alt+V");
    ui->actionMemoryAutoRefresh = make("actionMemoryAutoRefresh", "Periodic &Refresh...",
                                       "Set Auto Refresh Interval", "clock-select.png", "Alt+M, Alt+R");
    ui->actionMemoryShowToolbar =
        make("actionMemoryShowToolbar", "&Toolbar", "Show/Hide Toolbar", "ui-toolbar.png", nullptr, true);
    ui->actionMemoryShowToolbar->setStatusTip(QStringLiteral("Toggles the Memory Window Toolbar"));
    // Qt ties an action's shortcut to the widgets the action was added to, so this is what makes
    // the key sequences work from the window itself and not just from a menu or tool bar.
    addActions({ui->actionMemoryViewAddress, ui->actionMemoryView1ByteItems, ui->actionMemoryView2ByteItems,
                ui->actionMemoryView4ByteItems, ui->actionMemoryAccess1ByteItems,
                ui->actionMemoryAccess2ByteItems, ui->actionMemoryAccess4ByteItems, ui->actionMemoryFill,
                ui->actionMemorySave, ui->actionMemoryLoad, ui->actionMemoryAutoRefresh,
                ui->actionMemoryShowToolbar});
}

// UpdateActions enables and disables exactly this list. Goto Address, Periodic Refresh and the
// tool bar toggle are left out, so an empty window does not disable them there.
QList<QAction*> CMemoryWindow::ToolBarActions() const
{
    return {ui->actionMemoryView1ByteItems,
            ui->actionMemoryView2ByteItems,
            ui->actionMemoryView4ByteItems,
            ui->actionMemoryAccess1ByteItems,
            ui->actionMemoryAccess2ByteItems,
            ui->actionMemoryAccess4ByteItems,
            ui->actionMemoryFill,
            ui->actionMemoryLoad,
            ui->actionMemorySave};
}

// Builds the tool bar on first need and does nothing more on later calls. The form comes first
// because InitToolBar inserts into its tool bar, and InitToolBar comes before ConnectAddressBox,
// which uses the new box.
void CMemoryWindow::EnsureToolBar()
{
    EnsureForm();
    // The address box doubles as the mark that the tool bar has already been built.
    if (m_addressBox) return;
    InitToolBar();
    ConnectAddressBox();
    // The box exists by now, so FillAddressBox puts the kept list into it instead of storing it
    // again. The exchange empties m_pendingHistory, which leaves the box as the single holder of
    // the history.
    FillAddressBox(std::exchange(m_pendingHistory, QStringList()));
    UpdateWindowTitle();
}

void CMemoryWindow::InitToolBar()
{
    m_addressBox = new QComboBox(this);
    m_addressBox->setObjectName(QStringLiteral("addressBox"));
    m_addressBox->setEditable(true);
    m_addressBox->setFrame(false);
    // Qt would otherwise append typed text to the list on Enter. AddToAddressBox does the
    // inserting instead, which keeps entries in one notation, free of duplicates and within the
    // limit.
    m_addressBox->setInsertPolicy(QComboBox::NoInsert);
    m_addressBox->setMinimumContentsLength(7);
    m_refreshBox = new QComboBox(this);
    m_refreshBox->setObjectName(QStringLiteral("refreshBox"));
    m_refreshBox->setFrame(false);
    for (const char* rate : kRefreshRates)
        m_refreshBox->addItem(QString::fromLatin1(rate));
    // Selects " off", index 6 of the 7 entries. This happens before the signal is connected below,
    // so building the box does not run OnRefreshRateChanged.
    m_refreshBox->setCurrentIndex(m_refreshBox->count() - 1);

    QToolBar* bar = ui->toolBar;
    // On an empty bar value(0) gives null, and inserting before null appends. Both inserts name
    // the same action, so the box lands first and the spacer label after it, ahead of whatever the
    // form placed there.
    QAction* first = bar->actions().value(0);
    bar->insertWidget(first, m_addressBox);
    bar->insertWidget(first, new QLabel(QStringLiteral(" "), bar));
    bar->addWidget(new QLabel(QStringLiteral(" Periodic Refresh: "), bar));
    bar->addWidget(m_refreshBox);
    connect(m_refreshBox, &QComboBox::currentIndexChanged, this, [this] { OnRefreshRateChanged(); });
}

void CMemoryWindow::ConnectAddressBox()
{
    if (QLineEdit* edit = m_addressBox->lineEdit()) {
        connect(edit, &QLineEdit::returnPressed, this, &CMemoryWindow::OnAddrBoxTextEntered);
        // Qt emits activated for a choice made by the user and not for changes made by code, so
        // refilling the box does not move the view.
        connect(m_addressBox, &QComboBox::activated, this, [this] { OnAddrBoxIndexSelected(); });
        // The window gets to see the line edit's events before the edit handles them.
        edit->installEventFilter(this);
        edit->setAcceptDrops(true);
    }
}

// The three item size actions share one slot and so do the three access width actions; the slots
// tell them apart by sender(). Slots are named as text here, so the compiler does not notice when
// one is renamed.
void CMemoryWindow::ConnectSignals()
{
    CWindow::ConnectSignals();
    for (QAction* action :
         {ui->actionMemoryView1ByteItems, ui->actionMemoryView2ByteItems, ui->actionMemoryView4ByteItems})
        Connect(action, SIGNAL(triggered()), this, SLOT(OnActionViewFormatTriggered()));
    for (QAction* action : {ui->actionMemoryAccess1ByteItems, ui->actionMemoryAccess2ByteItems,
                            ui->actionMemoryAccess4ByteItems})
        Connect(action, SIGNAL(triggered()), this, SLOT(OnActionAccessWidthTriggered()));
    Connect(ui->actionMemoryViewAddress, SIGNAL(triggered()), this, SLOT(OnActionViewAddressTriggered()));
    Connect(ui->actionMemoryFill, SIGNAL(triggered()), this, SLOT(OnActionFillTriggered()));
    Connect(ui->actionMemorySave, SIGNAL(triggered()), this, SLOT(OnActionSaveTriggered()));
    Connect(ui->actionMemoryLoad, SIGNAL(triggered()), this, SLOT(OnActionLoadTriggered()));
    Connect(ui->actionMemoryAutoRefresh, SIGNAL(triggered()), this, SLOT(OnActionAutoRefreshTriggered()));
    Connect(ui->actionMemoryShowToolbar, SIGNAL(triggered()), this, SLOT(OnActionShowToolbarTriggered()));
}

// Asking for the box may build the form and tool bar. Code that should work without them, such as
// GetAddressHistory and AddToAddressBox, tests m_addressBox directly instead.
QComboBox* CMemoryWindow::GetAddressBox()
{
    EnsureToolBar();
    return m_addressBox;
}

QComboBox* CMemoryWindow::GetRefreshBox()
{
    EnsureToolBar();
    return m_refreshBox;
}

QToolBar* CMemoryWindow::GetToolBar()
{
    EnsureToolBar();
    return ui->toolBar;
}

// Searches the window's child objects by object name and returns null when none matches.
QAction* CMemoryWindow::GetAction(const QString& name) const
{
    return findChild<QAction*>(name);
}

// ---- Context menu and enabling ------------------------------------------------------------------

void CMemoryWindow::OnContextMenuRequested(QPoint)
{
    if (IsEmpty()) return;
    // The menu opens at the cursor's screen position; the point delivered with the signal is not
    // used.
    const QPoint global = QCursor::pos();
    auto* menu = new CPopupMenu(global);
    menu->addAction(ui->actionMemoryViewAddress);
    Gui::AddMenuSeparator(menu, QString());
    menu->AddActions(
        {ui->actionMemoryView1ByteItems, ui->actionMemoryView2ByteItems, ui->actionMemoryView4ByteItems});
    Gui::AddMenuSeparator(menu, QString());
    menu->AddActions({ui->actionMemoryAccess1ByteItems, ui->actionMemoryAccess2ByteItems,
                      ui->actionMemoryAccess4ByteItems});
    Gui::AddMenuSeparator(menu, QString());
    menu->AddActions({ui->actionMemoryFill, ui->actionMemorySave, ui->actionMemoryLoad});
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(ui->actionMemoryAutoRefresh);
    Gui::AddMenuSeparator(menu, QString());
    menu->addAction(ui->actionMemoryShowToolbar);
    Prompt::ExecMenu(menu, global);
    // A menu does not own actions that were made elsewhere and added to it, so the window's
    // actions outlive it.
    delete menu;
}

void CMemoryWindow::UpdateActions()
{
    CWindow::UpdateActions();
    // This can run before InitActions. The save action is the last of the ToolBarActions to be
    // made there, so once it is set the others in that list are set too.
    if (!ui || !ui->actionMemorySave) return;
    const bool on = !IsEmpty();
    // The tool bar widget comes with the form and may still be missing while the actions already
    // exist.
    if (ui->toolBar) ui->toolBar->setEnabled(on);
    for (QAction* action : ToolBarActions())
        Action::SetEnabled(action, on);
}

// ---- Item size and access width -----------------------------------------------------------------

void CMemoryWindow::SyncFormatActions()
{
    // setChecked emits toggled but not triggered, so bringing the check marks in line does not
    // call the slots that change the format.
    ui->actionMemoryView1ByteItems->setChecked(m_bytesPerItem == 1);
    ui->actionMemoryView2ByteItems->setChecked(m_bytesPerItem == 2);
    ui->actionMemoryView4ByteItems->setChecked(m_bytesPerItem == 4);
    ui->actionMemoryAccess1ByteItems->setChecked(m_accessWidth == AW_BYTE);
    ui->actionMemoryAccess2ByteItems->setChecked(m_accessWidth == AW_HALF_WORD);
    // Automatic width has no action of its own and shows as 4 byte access.
    ui->actionMemoryAccess4ByteItems->setChecked(m_accessWidth == AW_WORD || m_accessWidth == AW_AUTO);
}

void CMemoryWindow::OnActionViewFormatTriggered()
{
    // sender() is null when the slot is called directly and not through a signal; no branch
    // matches then and the format stays as it is.
    const QObject* action = sender();
    if (action == ui->actionMemoryView1ByteItems)
        SetBytesPerItem(1);
    else if (action == ui->actionMemoryView2ByteItems)
        SetBytesPerItem(2);
    else if (action == ui->actionMemoryView4ByteItems)
        SetBytesPerItem(4);
}

void CMemoryWindow::OnActionAccessWidthTriggered()
{
    const QObject* action = sender();
    if (action == ui->actionMemoryAccess1ByteItems)
        SetAccessWidth(AW_BYTE);
    else if (action == ui->actionMemoryAccess2ByteItems)
        SetAccessWidth(AW_HALF_WORD);
    else if (action == ui->actionMemoryAccess4ByteItems)
        SetAccessWidth(AW_WORD);
}

// ---- Goto Address -------------------------------------------------------------------------------

void CMemoryWindow::OnActionViewAddressTriggered()
{
    // The address comes either from the action's data, when a command supplied it, or from a
    // dialog. Both ways end in the same CMD_ViewMemory command.
    QAction* action = ui->actionMemoryViewAddress;
    QString text;
    bool given = false;
    if (!TakeActionArgument(action, &text, &given)) return;
    if (!given) {
        CInputDialog dialog(this);
        dialog.SetTitle(action->text());
        // The form's widgets by their object names; its generated header is the framework's.
        if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelText")))
            label->setText(QStringLiteral("Memory Address") + QStringLiteral(":"));
        if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("lineEdit")))
            edit->setText(m_lastInputText);
        dialog.setWindowIcon(action->icon());
        text = dialog.GetText();
        if (text.isEmpty()) {
            // A cancelled or empty input leaves a plain 0 in the data. As it is not a string list,
            // the next trigger asks again.
            action->setData(0);
            return;
        }
        // Offered as the preset the next time the dialog opens, and kept across sessions by
        // SaveSettings.
        m_lastInputText = text;
        action->setData(QStringList{text});
    }
    Action::Execute(Action::CMD_ViewMemory, text);
    // Clearing the data matters: a list left behind would be taken as the argument of the next
    // trigger, which would then jump to the old address without asking.
    action->setData(QVariant());
}

// ---- Periodic refresh ---------------------------------------------------------------------------

QString CMemoryWindow::AskRefreshInterval()
{
    // Reads the rates from m_refreshBox, so the tool bar must have been built;
    // OnActionAutoRefreshTriggered sees to that before calling.
    QAction* action = ui->actionMemoryAutoRefresh;
    CInputDialog dialog(this);
    dialog.setWindowIcon(action->icon());
    dialog.SetTitle(action->text());
    if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelText")))
        label->setText(QStringLiteral("Interval"));
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("comboBox"));
    // The caller treats the null text like unknown text and selects " off".
    if (!combo) return QString();
    QStringList rates;
    for (int i = 0; i < m_refreshBox->count(); ++i)
        rates.append(m_refreshBox->itemText(i));
    combo->addItems(rates);
    const int interval = m_autoUpdateTimer.interval();
    // These are the milliseconds of the first six entries of kRefreshRates in the same order, so
    // an index found here is also an index into the combo box. Change both together.
    static const int kLimits[] = {100, 200, 500, 1000, 2000, 5000};
    // Preselects the first rate that is not shorter than the current interval: 300 gives index 2,
    // " 500 ms". An interval of 0, or one above 5000, stays at the last entry, " off".
    int index = rates.size() - 1;
    if (interval > 0) {
        for (int i = 0; i < 6; ++i)
            if (interval <= kLimits[i]) {
                index = i;
                break;
            }
    }
    combo->setCurrentIndex(index);
    return dialog.GetItem();
}

void CMemoryWindow::OnActionAutoRefreshTriggered()
{
    QAction* action = ui->actionMemoryAutoRefresh;
    // The refresh box serves as the list of valid rates below, so it has to exist even when the
    // tool bar is not shown.
    EnsureToolBar();
    QString text;
    bool given = false;
    if (!TakeActionArgument(action, &text, &given)) return;
    if (!given) text = AskRefreshInterval();
    // Starts at " off", which therefore remains the choice for empty text and for text that
    // matches no entry.
    int index = m_refreshBox->count() - 1;
    for (int i = 0; i < m_refreshBox->count(); ++i)
        if (!text.isEmpty() && m_refreshBox->itemText(i).compare(text, Qt::CaseInsensitive) == 0) index = i;
    // Qt emits currentIndexChanged just for a real change. With the same index the slot is called
    // by hand, so the rate is applied either way.
    if (m_refreshBox->currentIndex() == index)
        OnRefreshRateChanged();
    else
        m_refreshBox->setCurrentIndex(index);
    action->setData(QVariant());
    UpdateWindowTitle();
}

void CMemoryWindow::OnRefreshRateChanged()
{
    // The division gives the milliseconds the timer works with, so " 500 ms" becomes 500.
    const int interval = int(Util::TextToTime(m_refreshBox->currentText()) / 1000);
    CDevice* device = CDevice::GetInstance();
    // The user is asked just when a rate is chosen on a connected device that cannot access memory
    // while running. An answer other than 1 turns the refresh off.
    if (interval > 0 && device->IsConnected() && !device->CanAccessMemWhileRunning() &&
        MsgBox::BackgroundMemoryAccessUnavailable() != 1) {
        // Back to " off", which stops the timer through this slot.
        m_refreshBox->setCurrentIndex(m_refreshBox->count() - 1);
        // The index change has already run this slot again with " off", so the timer and title are
        // up to date, and going on would apply the refused interval.
        return;
    }
    if (interval > 0) {
        m_autoUpdateTimer.setInterval(interval);
        // With the target halted the interval is merely stored; the timer is started here just
        // while the target runs.
        if (m_targetRunning) m_autoUpdateTimer.start();
    } else {
        // AskRefreshInterval reads an interval of 0 as " off". The stop is needed as well, because
        // a running Qt timer with interval 0 fires continuously.
        m_autoUpdateTimer.setInterval(0);
        m_autoUpdateTimer.stop();
    }
    UpdateWindowTitle();
}

// ---- Toolbar and address box --------------------------------------------------------------------

void CMemoryWindow::OnActionShowToolbarTriggered()
{
    // Getting the box builds the tool bar if needed. It then shows the address of the buffer in
    // the list's notation, upper case hexadecimal without prefix.
    GetAddressBox()->setEditText(QString::number(m_buffer.address, 16).toUpper());
    // Qt flips a checkable action before it emits triggered, so isChecked() is already the wanted
    // state.
    ShowToolbar(ui->actionMemoryShowToolbar->isChecked());
}

void CMemoryWindow::ShowToolbar(bool on)
{
    // Keeps the menu's check mark right for callers other than the action. It does not emit
    // triggered, so the slot above is not entered again.
    ui->actionMemoryShowToolbar->setChecked(on);
    const QWidget* content = centralWidget();
    if (on && ui->toolBar && !content->isHidden()) EnsureToolBar();
    // The bar follows the content: while the central widget is hidden the bar is hidden too,
    // though the action keeps the wanted state.
    if (ui->toolBar) ui->toolBar->setVisible(on && (!content || !content->isHidden()));
    if (m_buffer.size != 0) m_updateTimer.start();
}

void CMemoryWindow::ApplyToolbarHeight()
{
    if (!ui->toolBar) return;
    // One and a half text lines, but at least 23 pixels: a font height of 20 gives 30, one of 14
    // gives 21 and is raised to 23.
    const int height = std::max(23, int(1.5 * QFontMetrics(font()).height()));
    ui->toolBar->setFixedHeight(height);
}

QStringList CMemoryWindow::GetAddressHistory() const
{
    if (!m_addressBox) return m_pendingHistory;
    QStringList list;
    for (int i = 0; i < m_addressBox->count(); ++i)
        list.append(m_addressBox->itemText(i));
    return list;
}

// Puts an address at the front of the history, newest first. With "1000" and "2000" listed, adding
// "0x2000" yields "2000", "1000". It also works before the box exists, as reading and refilling
// both fall back to m_pendingHistory.
void CMemoryWindow::AddToAddressBox(const QString& text)
{
    QString entry = text.trimmed();
    if (entry.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) entry = entry.mid(2);
    entry = entry.toUpper();
    QStringList list = GetAddressHistory();
    // An exact comparison is enough, because FillAddressBox stores its entries without prefix and
    // in upper case, as done to this one above.
    const int at = list.indexOf(entry);
    if (at >= 0) {
        list.removeAt(at);
    } else {
        // Leaves at most 9 entries, so the one prepended below makes no more than 10.
        while (list.size() >= kHistoryLimit)
            list.removeLast();
    }
    list.prepend(entry);
    FillAddressBox(list);
    if (m_addressBox) m_addressBox->setEditText(entry);
}

// Replaces the whole list and brings each entry into the common notation, so lists read from the
// settings are normalised as well.
void CMemoryWindow::FillAddressBox(const QStringList& list)
{
    QStringList entries;
    for (QString entry : list) {
        if (entry.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) entry = entry.mid(2);
        entries.append(entry.toUpper());
    }
    // Without its form the window keeps the list for the box it builds.
    if (!m_addressBox) {
        m_pendingHistory = entries;
        return;
    }
    // While this is 0, OnAddrBoxIndexSelected returns at once, so a selection reported in the
    // middle of the refill is not taken for the user's.
    m_addressBoxReady = 0;
    m_addressBox->clear();
    m_addressBox->addItems(entries);
    m_addressBoxReady = 1;
}

void CMemoryWindow::OnAddrBoxIndexSelected()
{
    OnAddrBoxIndexSelected(m_addressBox->currentText());
}

void CMemoryWindow::OnAddrBoxIndexSelected(QString text)
{
    if (!m_addressBoxReady) return;
    // Text that is not a 32-bit hexadecimal number is dropped here, before it can reach the
    // history or move the view.
    const I64 address = ReadHexAddressText(text);
    if (address < 0) return;
    AddToAddressBox(text);
    SetStartAddress(U32(address), true);
}

I64 CMemoryWindow::LookUpSymbolAddress(const QString& name)
{
    if (name.trimmed().isEmpty()) return -1;
    // Symbol tables are shared with the device thread.
    QMutexLocker lock(&ElfWrapMutex());
    // The lock is held over both calls, so the tables cannot be changed by another holder of the
    // mutex between finding the symbol and reading its address. A zero handle means that no symbol
    // was found.
    const ELF_SYM_HANDLE symbol = ElfWrap::FindSymbolByName(name.trimmed(), true, true, true, true);
    return symbol != 0 ? ElfWrap::GetSymAddress(symbol) : -1;
}

void CMemoryWindow::OnAddrBoxTextEntered()
{
    const QString text = m_addressBox->currentText();
    // Symbols come before numbers here: if a symbol is called FACE, typing that goes to the symbol
    // and not to address FACE.
    const I64 address = LookUpSymbolAddress(text);
    if (address >= 0 && m_addressBoxReady) {
        // The history receives the symbol's address, not its name, since entries are read back as
        // hexadecimal numbers.
        AddToAddressBox(QStringLiteral("0x") + QString::number(U32(address), 16).toUpper());
        SetStartAddress(U32(address), true);
        return;
    }
    // An entry of the list is the box's own activation.
    for (int i = 0; i < m_addressBox->count(); ++i)
        if (m_addressBox->itemText(i).compare(text, Qt::CaseInsensitive) == 0) return;
    OnAddrBoxIndexSelected(text);
}

// Tries a number first and a symbol second, the reverse of typed text: a dropped "FACE" is the
// address even if a symbol has that name.
void CMemoryWindow::OnDragDrop(QDropEvent* event)
{
    if (!event || !event->mimeData()) return;
    const QString text = event->mimeData()->text().trimmed();
    I64 address = ReadHexAddressText(text);
    if (address < 0) address = LookUpSymbolAddress(text);
    if (address < 0) return;
    // Accepted after the text has led to an address, so other drops are left unaccepted.
    event->acceptProposedAction();
    ui->textEditor->setFocus();
    SetStartAddress(U32(address), true);
}

// ---- Fill, load and save ------------------------------------------------------------------------

void CMemoryWindow::RunMemoryDialog(U32 mode)
{
    // One dialog serves all three modes. The results are copied out before it is deleted, and the
    // work itself is handed to an action command with its arguments as text.
    auto* dialog = new CGenericMemoryDialog(Gui::GetMainWindow());
    dialog->mode = mode;
    // The file name field does double duty: in fill mode it holds the fill value, preset to 0,
    // otherwise the path used last for that direction.
    const QString preset = mode == CGenericMemoryDialog::MODE_FILL   ? QStringLiteral("0")
                           : mode == CGenericMemoryDialog::MODE_LOAD ? dialog->lastLoadPath
                                                                     : dialog->lastSavePath;
    dialog->SetFileName(preset);
    dialog->SetStartAddr(m_buffer.address);
    dialog->SetSize(GetVisibleBytes());
    dialog->UpdateControls();
    Prompt::ExecDialog(dialog);
    const bool accepted = dialog->GetResult() == 1;
    const QString file = dialog->GetFileName();
    const U32 address = dialog->GetStartAddr();
    const U32 size = dialog->GetSize();
    delete dialog;
    if (!accepted) return;
    // Addresses are passed as eight digits without prefix, sizes with one: address 0x400 becomes
    // "00000400" and a size of 256 becomes "0x100".
    const QString at = QString::asprintf("%.8X", address);
    switch (mode) {
    case CGenericMemoryDialog::MODE_FILL:
        Action::Execute(Action::CMD_TargetFillMemory, at, QString::asprintf("0x%X", size),
                        QString::asprintf("0x%X", ReadHexField(file)));
        break;
    case CGenericMemoryDialog::MODE_LOAD:
        Action::Execute(Action::CMD_TargetLoadMemory, file, at);
        break;
    default:
        Action::Execute(Action::CMD_TargetSaveMemory, file, at, QString::asprintf("0x%X", size));
        break;
    }
}

void CMemoryWindow::OnActionFillTriggered()
{
    RunMemoryDialog(CGenericMemoryDialog::MODE_FILL);
}

void CMemoryWindow::OnActionLoadTriggered()
{
    RunMemoryDialog(CGenericMemoryDialog::MODE_LOAD);
}

void CMemoryWindow::OnActionSaveTriggered()
{
    RunMemoryDialog(CGenericMemoryDialog::MODE_SAVE);
}

// ---- Settings -----------------------------------------------------------------------------------

QString CMemoryWindow::SettingsGroup() const
{
    // Windows with different object names keep separate settings. The name must be set before
    // loading and be the same when saving.
    return QStringLiteral("AppData/") + objectName();
}

void CMemoryWindow::LoadSettings()
{
    QSettings settings;
    settings.beginGroup(SettingsGroup());
    SetBytesPerItem(settings.value(QStringLiteral("Bytes Per Item"), 1u).toUInt());
    SetAccessWidth(settings.value(QStringLiteral("Access Width"), 0u).toUInt());
    // The tool bar shows by this when the form is built.
    ui->actionMemoryShowToolbar->setChecked(settings.value(QStringLiteral("Show Toolbar"), true).toBool());
    const QStringList history = settings.value(QStringLiteral("Address Box Items")).toStringList();
    // Loading may happen before the form exists; FillAddressBox then keeps the list until
    // EnsureToolBar builds the box.
    FillAddressBox(history.mid(0, kHistoryLimit));
    // The newest entry is where the window was when its settings were saved, see SaveSettings. A
    // missing or unreadable entry gives address 0, as the -1 is raised to 0.
    const I64 first = history.isEmpty() ? 0 : ReadHexAddressText(history.front());
    startAddress = selectedAddress = U32(std::max<I64>(first, 0));
    const QByteArray geometry = settings.value(QStringLiteral("Window Geometry")).toByteArray();
    if (!geometry.isEmpty()) restoreGeometry(geometry);
    m_lastInputText = settings.value(QStringLiteral("Last Input Text"), QStringLiteral("0")).toString();
    settings.endGroup();
}

void CMemoryWindow::SaveSettings()
{
    // Puts the current start address at the front of the history, because LoadSettings takes the
    // start address from the first entry. This has to come before the list is written below.
    AddToAddressBox(QString::asprintf("%X", startAddress));
    QSettings settings;
    settings.beginGroup(SettingsGroup());
    settings.setValue(QStringLiteral("Address Box Items"), GetAddressHistory());
    settings.setValue(QStringLiteral("Bytes Per Item"), m_bytesPerItem);
    settings.setValue(QStringLiteral("Access Width"), m_accessWidth);
    settings.setValue(QStringLiteral("Last Input Text"), m_lastInputText);
    settings.setValue(QStringLiteral("Window Geometry"), saveGeometry());
    settings.setValue(QStringLiteral("Show Toolbar"), ui->actionMemoryShowToolbar->isChecked());
    settings.endGroup();
}
