/*
 * Shows the preference pages beside a tree that selects them. CreatePages lists the variables,
 * colours and fonts of each page, and Init hands those lists to the boxes found on the matching
 * page of the stack. A change of the tree's current item goes through GetPageId to ShowPage, and
 * showEvent uses the same path to open the page recorded last time. The page id is at once the
 * position in kPageNames, in m_pages and in the stacked widget, so all three must keep one order.
 * The destructor stores the current page.
 */
#include "gui/dialogs/PreferencesDialog.h"
#include "ui_PreferencesDialog.h"

#include "app/NumberText.h"
#include "app/SysVar.h"
#include "gui/framework/ColorBox.h"
#include "gui/framework/Colors.h"
#include "gui/framework/FontBox.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/VariableBox.h"
#include "script/Action.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QSettings>
#include <QShowEvent>
#include <QTreeWidgetItemIterator>

#include <algorithm>

namespace {

// Under "AppData" and the dialog's object name.
constexpr char kRecentPageKey[] = "RecentPageID";
// The page shown when none was stored: General / Application.
constexpr int kFirstRunPage = 1;
// Qt's own default maximum for a widget's size; setting it lifts an earlier limit.
constexpr int kNoMaximumWidth = 16777215;

// One node of the tree, found by its visible texts: a renamed tree item needs the same change
// here, or GetPageId no longer finds it.
struct PAGE_NAME
{
    const char* group;
    const char* name; // empty for the group's own page
    int id;
};

// Page ids by tree texts; the order is the page stack's.
constexpr PAGE_NAME kPageNames[] = {
    {"General", "", 0},
    {"General", "Application", 1},
    {"General", "Source Viewer", 2},
    {"General", "Disassembly Window", 3},
    {"General", "Functions Window", 4},
    {"General", "Terminal Window", 5},
    {"General", "Table Windows", 6},
    {"Appearance", "", 7},
    {"Appearance", "Application", 8},
    {"Appearance", "Source Viewer", 9},
    {"Appearance", "Disassembly Window", 10},
    {"Appearance", "Table Windows", 11},
};

} // namespace

// The order matters: Init needs the records made by CreatePages, the tree exists only after Init,
// and LoadRecentPage builds its key from the object name that the form sets.
CPreferencesDialog::CPreferencesDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags), ui(std::make_unique<Ui::PreferencesDialog>())
{
    CreatePages();
    Init();
    ConnectSignals();
    ui->treeWidget->expandAll();
    LoadRecentPage();
}

CPreferencesDialog::~CPreferencesDialog()
{
    // The stack's index is the page id, so LoadRecentPage can read it back as one.
    QSettings().setValue(RecentPageKey(), ui->stackedWidget->currentIndex());
}

// Init pairs records and pages by index, so the calls below must run through the ids in rising
// order without a gap. An id without lists still needs its call, or each later page would get the
// boxes' contents of its neighbour.
void CPreferencesDialog::CreatePages()
{
    using namespace Gui;
    const auto page = [this](int id, QList<int> variables = {}, QList<int> colors = {},
                             QList<int> fonts = {}) {
        // The group's own page takes the group as its title: id 7 becomes "Appearance", id 8
        // "Application". The titles are used by showEvent to measure the tree's width.
        m_pages.append(
            {QString::fromLatin1(kPageNames[id].name[0] != '\0' ? kPageNames[id].name : kPageNames[id].group),
             id, variables, colors, fonts});
    };
    page(0);
    page(1, {PREF_START_WITH_MOST_RECENT_PROJ, PREF_SHOW_PROGBAR_WHILE_RUNNING, PREF_DIALOG_SHOW_DNSA});
    page(2,
         {PREF_SHOW_LINE_NUMBERS, PREF_SHOW_SIDEBAR_SRC, PREF_SHOW_EXPANSION_BAR, PREF_SHOW_SRC_CODE_PROFILE,
          PREF_LOCK_HEADER_BAR, PREF_INDENT_INLINE_ASSEMBLY, PREF_TAB_SPACING, PREF_LINE_NUMBER_FREQ});
    page(3, {PREF_ASM_SHOW_SOURCE, PREF_ASM_SHOW_LABELS, PREF_SHOW_SIDEBAR_ASM, PREF_SHOW_ASM_CODE_PROFILE});
    page(4, {PREF_PREPEND_FUNC_CLASS_NAMES});
    page(5, {PREF_TERMINAL_NO_CONTROL_CHARS});
    page(6, {PREF_SHOW_CHAR_TEXT, PREF_SHOW_SHORT_TEXT, PREF_SHOW_INT_TEXT, PREF_SHOW_CHAR_PTR_TEXT,
             PREF_SHOW_SHORT_PTR_TEXT, PREF_SHOW_INT_PTR_TEXT});
    page(7);
    page(8, {PREF_SHOW_SYMBOL_ICONS},
         {COLOR_HIGHLIGHT_LIGHT, COLOR_HIGHLIGHT_DARK, COLOR_PC_BACKTRACE, COLOR_LOGGING_ERROR,
          COLOR_LOGGING_SCRIPT, COLOR_LOGGING_USER, COLOR_LOGGING_TARVO, COLOR_EXEC_PROFILE_GOOD_INSTR,
          COLOR_EXEC_PROFILE_BAD_INSTR},
         {FONT_APP, FONT_APP_MONO});
    page(9, {},
         {COLOR_CALL_SITE_ACTIVE, COLOR_CALL_SITE_INACTIVE, COLOR_INLINE_ASM_BACKG,
          COLOR_INLINE_ASM_BACKG_ALTERNATE, COLOR_PC_ACTIVE, COLOR_PC_INACTIVE, COLOR_SYNTAX_KEYWORD,
          COLOR_SYNTAX_DIRECTIVE, COLOR_SYNTAX_STRING, COLOR_SYNTAX_COMMENT, COLOR_SYNTAX_TEXT},
         {FONT_SRC_CODE, FONT_SRC_ASM_CODE, FONT_LINE_NUMBERS, FONT_EXEC_COUNTERS});
    page(10, {},
         {COLOR_SYNTAX_IMMEDIATE, COLOR_SYNTAX_INTEGER, COLOR_SYNTAX_LABEL, COLOR_SYNTAX_MNEMONIC,
          COLOR_SYNTAX_REGNAME, COLOR_ASM_LABEL_BACKG},
         {FONT_ASM_CODE, FONT_EXEC_COUNTERS});
    page(11, {},
         {COLOR_CHANGE_LEVEL_1_BG, COLOR_CHANGE_LEVEL_2_BG, COLOR_CHANGE_LEVEL_3_BG, COLOR_CHANGE_LEVEL_1_FG,
          COLOR_CHANGE_LEVEL_2_FG, COLOR_CHANGE_LEVEL_3_FG, COLOR_TABLE_GRID_LINES, COLOR_SYMBOL_GLOBAL_VAR,
          COLOR_SYMBOL_LOCAL_VAR, COLOR_SYMBOL_CONSTANT, COLOR_SYMBOL_MEMBER, COLOR_SYMBOL_FUNCTION,
          COLOR_PROGRESS_BAR_PROGRESS, COLOR_PROGRESS_BAR_REMAINING, COLOR_TABLE_ITEM_INACTIVE},
         {FONT_ITEM_NAME, FONT_ITEM_VALUE});
}

void CPreferencesDialog::Init()
{
    ui->setupUi(this);
    Gui::SetupDialog(this);
    Action::LinkWindowActions(this);
    // The common look gives every child the application font; the arrow keeps its fixed pitch.
    QFont arrowFont = ui->labelSeparator->font();
    arrowFont.setFamily(Gui::HostFamily(QStringLiteral("Courier")));
    ui->labelSeparator->setFont(arrowFont);
    Gui::SetBackgroundColor(ui->frameTree, ui->treeWidget->palette().color(QPalette::Base));
    // The boxes are handed their rows once; each page record belongs to the page of its index.
    for (int index = 0; index < ui->stackedWidget->count() && index < m_pages.size(); ++index) {
        QWidget* page = ui->stackedWidget->widget(index);
        const PREF_PAGE_INFO& info = m_pages[index];
        // The search covers nested children too, so a box may sit anywhere within its page.
        // Several boxes of one kind on a page would all receive the same list.
        for (CVariableBox* box : page->findChildren<CVariableBox*>())
            box->SetVariables(info.variableIds);
        for (CFontBox* box : page->findChildren<CFontBox*>())
            box->SetFontIds(info.fontIds);
        for (CColorBox* box : page->findChildren<CColorBox*>())
            box->SetColors(info.colorIds);
    }
    // Focus given to the dialog itself goes to the buttons; showEvent then moves it to the tree.
    setFocusProxy(ui->buttonBox);
}

void CPreferencesDialog::ConnectSignals()
{
    // The dialog watches itself, which is how eventFilter gets to see a change of the application
    // font.
    installEventFilter(this);
    connect(ui->buttonBox, SIGNAL(accepted()), this, SLOT(OnButtonAcceptClicked()));
    connect(ui->buttonBox, SIGNAL(rejected()), this, SLOT(OnButtonRejectClicked()));
    connect(ui->treeWidget, SIGNAL(currentItemChanged(QTreeWidgetItem*, QTreeWidgetItem*)), this,
            SLOT(OnCurrentTreeItemChanged(QTreeWidgetItem*, QTreeWidgetItem*)));
}

void CPreferencesDialog::LoadRecentPage()
{
    bool ok = false;
    const U32 stored = Util::TextToInteger<U32>(QSettings().value(RecentPageKey()).toString(), &ok, 10);
    // 0xFFFFFFFF marks a missing or unreadable value and leads to the first-run page. A number
    // that belongs to no page is kept; showEvent then finds no item for it and selects none.
    m_recentPageId = ok ? stored : 0xFFFFFFFF;
    if (m_recentPageId == 0xFFFFFFFF) m_recentPageId = kFirstRunPage;
}

QString CPreferencesDialog::RecentPageKey() const
{
    return QStringLiteral("AppData/") + objectName() + QLatin1Char('/') + QLatin1String(kRecentPageKey);
}

bool CPreferencesDialog::Run()
{
    m_ownResult = -1;
    Prompt::ExecDialog(this);
    return GetResult() == 1;
}

// The same name occurs in both groups, so the parent's text decides: "Source Viewer" below
// "Appearance" skips the General rows, notes 7 as the group's page and returns 9, while below
// "General" it returns 2. A child with an unknown name falls back to its group's page, and an
// unknown group gives -1. Only the direct parent is looked at, so the tree may have no more than
// two levels.
int CPreferencesDialog::GetPageId(const QTreeWidgetItem* item)
{
    if (item == nullptr) return -1;
    const QTreeWidgetItem* parent = item->parent();
    const QString group = parent != nullptr ? parent->text(0) : item->text(0);
    const QString name = parent != nullptr ? item->text(0) : QString();
    int groupPage = -1;
    for (const PAGE_NAME& page : kPageNames) {
        if (group != QLatin1String(page.group)) continue;
        if (page.name[0] == '\0')
            groupPage = page.id;
        else if (name == QLatin1String(page.name))
            return page.id;
    }
    return groupPage;
}

// The iterator visits a group before its children, so a group's page id finds the group item
// itself, even if some child falls back to the same id.
QTreeWidgetItem* CPreferencesDialog::FindPageItem(int pageId) const
{
    // The whole tree, not only from the first item in view: a scrolled tree still finds every page.
    for (QTreeWidgetItemIterator it(ui->treeWidget); *it != nullptr; ++it)
        if (GetPageId(*it) == pageId) return *it;
    return nullptr;
}

QTreeWidget* CPreferencesDialog::GetTreeWidget() const
{
    return ui->treeWidget;
}

void CPreferencesDialog::OnCurrentTreeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    const int pageId = GetPageId(current);
    // The current item is null when the tree loses it; the page shown last then stays.
    if (current == nullptr || pageId < 0) return;
    ShowPage(current, pageId);
}

// The heading reads group, arrow, page, such as "Appearance" and "Table Windows"; for a group's
// own page only the first label has text and the arrow is hidden. The id must be a valid index of
// the stack.
void CPreferencesDialog::ShowPage(QTreeWidgetItem* item, int pageId)
{
    ui->stackedWidget->setCurrentIndex(pageId);
    const QTreeWidgetItem* parent = item->parent();
    ui->labelTitle1->setText(parent != nullptr ? parent->text(0) : item->text(0));
    ui->labelTitle2->setText(parent != nullptr ? item->text(0) : QString());
    ui->labelSeparator->setVisible(parent != nullptr);
    ui->labelPixmap->setPixmap(item->icon(0).pixmap(16, 16));
    ui->labelPixmap->hide();
}

// Closes the dialog just as the reject slot does; neither of the two applies or takes back a value
// itself.
void CPreferencesDialog::OnButtonAcceptClicked()
{
    close();
}

void CPreferencesDialog::OnButtonRejectClicked()
{
    close();
}

// The widths set by showEvent were measured with the former font. Closing ends the display, and
// the next show measures again and clears the flag.
void CPreferencesDialog::OnApplicationFontChanged()
{
    m_fontChanged = true;
    close();
}

bool CPreferencesDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the base class still receives it.
    if (watched == this && event->type() == QEvent::ApplicationFontChange) OnApplicationFontChanged();
    return CDialog::eventFilter(watched, event);
}

void CPreferencesDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    m_fontChanged = false;

    // The tree is as wide as the widest page title in the application font, the page beside it
    // 2.2 times that; both may grow afterwards.
    const QFontMetrics metrics(Gui::GetFont(Gui::FONT_APP));
    int titleWidth = 0;
    for (const PREF_PAGE_INFO& page : m_pages)
        titleWidth = std::max(titleWidth, metrics.horizontalAdvance(page.title));
    // With a widest title of 120 pixels the tree gets 210, the settings 462 and the dialog 722.
    const int treeWidth = titleWidth + 90;
    const int settingsWidth = int(treeWidth * 2.2);
    ui->frameTree->setFixedWidth(treeWidth);
    ui->frameSettings->setFixedWidth(settingsWidth);
    // setFixedWidth set both limits; lifting the maximum again keeps the computed width as the
    // minimum only.
    ui->frameTree->setMaximumWidth(kNoMaximumWidth);
    ui->frameSettings->setMaximumWidth(kNoMaximumWidth);
    // Lets the layout take in the new widths before the dialog is resized, and below the new size
    // before it is centred.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    resize(treeWidth + settingsWidth + 50, 0);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    Gui::CenterOnParent(this);
    // Making the item current emits currentItemChanged, and that is what brings up the page and
    // its heading; the signals must therefore be connected by now.
    if (QTreeWidgetItem* item = FindPageItem(int(m_recentPageId))) ui->treeWidget->setCurrentItem(item);
    ui->treeWidget->setFocus();
}
