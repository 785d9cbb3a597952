/*
 * Shows source files in tabs that share one editor, gutter and header bar. Open keeps a record per
 * file number in m_files, loads its text and adds an empty tab page named after the path.
 * OnTabIndexChanged saves the outgoing file's scroll position and cursor, then fills the editor
 * from the incoming record. Pages lead to records through GetFileNo, so the tabs, m_files,
 * m_fileOrder and m_currentFileNo have to change together. Text without comments goes to
 * CSourceTextStore, whose queries can come back through OpenForQuery to open a file.
 */
#include "gui/source/SourceWindow.h"

#include "gui/source/SourceHeaderBar.h"

#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "device/Device.h"
#include "elf/ElfWrap.h"
#include "files/FileFinder.h"
#include "files/SourceTextStore.h"
#include "files/TvFile.h"
#include "gui/framework/Colors.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"
#include "gui/framework/SyntaxHighlighter.h"
#include "gui/source/SideBar.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceHeaderBar.h"
#include "script/Action.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QToolButton>

#include <utility>

namespace {

// The look-ups return references, so a miss needs an object that outlives the call. Callers
// recognise it by its empty path.
const CSrcFile& EmptyFile()
{
    static const CSrcFile empty;
    return empty;
}

const QString kFormTabStyle = QStringLiteral(
    "QTabBar::close-button {image: url(:/Resources/Icons/cross-disabled.png)} \n"
    "QTabBar::close-button:hover {image: url(:/Resources/Icons/cross.png)}\n"
    "QTabBar::tab{margin-left:-4px; left:4px; right:4px}\n"
    "QTabBar::tab {padding-top:2px; padding-bottom:3px; padding-left:12px; padding-right:12px}\n"
    "QTabBar::tab:selected{font-weight:bold}\nQTabBar::tab:selected{color:white}\n"
    "QTabBar::tab:selected{background:white}\nQTabBar::scroller {width: 0px}\n"
    "QTabWidget::tab-bar{left:0px}\nQTabBar{qproperty-drawBase:0}\n\n\n");

// ApplyTabBarLook puts its sheet together from this head, a part that depends on the focus, and
// the tail below.
const QString kTabStyleHead =
    QStringLiteral("QTabWidget::tab-bar{left:0px}QTabBar{qproperty-drawBase:0}QTabBar::close-button "
                   "{subcontrol-position:right}");
const QString kTabStyleTail = QStringLiteral(
    "QTabBar::close-button:hover {image: url(:/Resources/Icons/titlebar-close-icon-red.png); icon-size:10px}"
    "QTabBar::tab {margin-left:0px; margin-right:-6px}QTabBar::tab {padding-top:2px}"
    "QTabBar::tab {padding-bottom:2px}QTabBar::tab {padding-left:12px}QTabBar::tab {padding-right:12px}");

QFrame* MakeLine(QWidget* parent, const char* name, QFrame::Shape shape)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QLatin1String(name));
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// The text query of the store asks here to open a file: on the GUI thread it opens in the
// window without a tab.
QString OpenForQuery(const QString& path)
{
    CSourceWindow* window = CSourceWindow::GetInstance();
    window->Open(path, true);
    // The text is returned as a copy, so the caller's string does not depend on the file staying
    // open.
    return window->GetFilePlainText(path);
}

void EraseCommentsOf(QString& text)
{
    CSyntaxHighlighter::EraseComments(text, u' ');
}

} // namespace

// Builds the widgets and nests their layouts: the tab bar's frame on top, a line, then the editor
// frame with header bar, side bar, text and scroll bars. Each widget has a Qt parent or is taken
// over by one, so the window deletes them; the form merely holds pointers.
void SourceWindowForm::setupUi(QMainWindow* window)
{
    if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("SourceWindow"));
    window->resize(570, 363);
    window->setFocusPolicy(Qt::WheelFocus);
    centralwidget = new QWidget(window);
    centralwidget->setObjectName(QStringLiteral("centralwidget"));
    centralwidget->setAutoFillBackground(true);
    gridLayout_3 = new QGridLayout(centralwidget);
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    gridLayout_3->setSpacing(0);
    gridLayout_3->setContentsMargins(0, 0, 0, 0);

    frameTabBar = new QFrame(centralwidget);
    frameTabBar->setObjectName(QStringLiteral("frameTabBar"));
    horizontalLayout_2 = new QHBoxLayout(frameTabBar);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    spacerWidget = new QWidget(frameTabBar);
    spacerWidget->setObjectName(QStringLiteral("spacerWidget"));
    horizontalLayout_2->addWidget(spacerWidget);
    tabWidget = new QTabWidget(frameTabBar);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setTabPosition(QTabWidget::North);
    tabWidget->setTabShape(QTabWidget::Triangular);
    tabWidget->setDocumentMode(true);
    tabWidget->setTabsClosable(true);
    tabWidget->setMovable(true);
    tabWidget->setUsesScrollButtons(true);
    tabWidget->setStyleSheet(kFormTabStyle);
    // Placeholder tabs, which SetupForm removes before any signal is connected.
    for (const char* name : {" Tab1.c", " Tab2.h"})
        tabWidget->addTab(new QWidget(), QLatin1String(name));
    horizontalLayout_2->addWidget(tabWidget, 1);
    tabBarDropDownButton = new QToolButton(frameTabBar);
    tabBarDropDownButton->setObjectName(QStringLiteral("tabBarDropDownButton"));
    horizontalLayout_2->addWidget(tabBarDropDownButton);
    gridLayout_3->addWidget(frameTabBar, 0, 0);

    lineHeaderBarTop = MakeLine(centralwidget, "lineHeaderBarTop", QFrame::HLine);
    lineHeaderBarTop->setStyleSheet(QStringLiteral("color:palette(light)"));
    gridLayout_3->addWidget(lineHeaderBarTop, 1, 0);

    frameEditor = new QFrame(centralwidget);
    frameEditor->setObjectName(QStringLiteral("frameEditor"));
    gridLayout_4 = new QGridLayout(frameEditor);
    gridLayout_4->setObjectName(QStringLiteral("gridLayout_4"));
    gridLayout_4->setSpacing(0);
    gridLayout_4->setContentsMargins(0, 0, 0, 0);
    frameHeaderBar = new QFrame(frameEditor);
    frameHeaderBar->setObjectName(QStringLiteral("frameHeaderBar"));
    gridLayout = new QGridLayout(frameHeaderBar);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    comboBoxScope = new QComboBox(frameHeaderBar);
    comboBoxScope->setObjectName(QStringLiteral("comboBoxScope"));
    gridLayout->addWidget(comboBoxScope, 2, 0);
    lineHeaderBarVert = MakeLine(frameHeaderBar, "lineHeaderBarVert", QFrame::VLine);
    gridLayout->addWidget(lineHeaderBarVert, 2, 1);
    comboBoxSymbols = new QComboBox(frameHeaderBar);
    comboBoxSymbols->setObjectName(QStringLiteral("comboBoxSymbols"));
    gridLayout->addWidget(comboBoxSymbols, 2, 3);
    lineHeaderBarBottom = MakeLine(frameHeaderBar, "lineHeaderBarBottom", QFrame::HLine);
    lineHeaderBarBottom->setStyleSheet(QStringLiteral("color:palette(dark)"));
    gridLayout->addWidget(lineHeaderBarBottom, 3, 0, 1, 4);
    gridLayout_4->addWidget(frameHeaderBar, 0, 0, 1, 3);
    sideBar = new CSideBar(frameEditor);
    sideBar->setObjectName(QStringLiteral("sideBar"));
    gridLayout_4->addWidget(sideBar, 2, 0);
    textEditor = new CSourceEditor(frameEditor);
    textEditor->setObjectName(QStringLiteral("textEditor"));
    gridLayout_4->addWidget(textEditor, 2, 1);
    verticalScrollBar = new QScrollBar(Qt::Vertical, frameEditor);
    verticalScrollBar->setObjectName(QStringLiteral("verticalScrollBar"));
    gridLayout_4->addWidget(verticalScrollBar, 1, 2, 2, 1);
    horizontalScrollBar = new QScrollBar(Qt::Horizontal, frameEditor);
    horizontalScrollBar->setObjectName(QStringLiteral("horizontalScrollBar"));
    gridLayout_4->addWidget(horizontalScrollBar, 3, 0, 1, 2);
    // The text takes whatever the side bar and the scroll bar leave, in both directions.
    gridLayout_4->setColumnStretch(1, 1);
    gridLayout_4->setRowStretch(2, 1);
    gridLayout_3->addWidget(frameEditor, 3, 0);
    window->setCentralWidget(centralwidget);
}

// ---- Construction ----------------------------------------------------------------------------

CSourceWindow::CSourceWindow(QWidget* parent, Qt::WindowFlags flags)
    : CWindow(parent, QStringLiteral("Source"), flags)
{
    // The order matters: SetupForm creates ui and m_headerBar, which CreateConnections and
    // CloseAll use without checking.
    SetupForm();
    CreateConnections();
    BuildActions();
    SetActive(true);
    CloseAll();
    // The store gets its way back into the window last, once the window is set up to answer.
    CSourceTextStore::GetInstance().SetOpener(&OpenForQuery);
    CSourceTextStore::GetInstance().SetTextFilter(&EraseCommentsOf);
}

CSourceWindow::~CSourceWindow()
{
    // The opener goes first, so that a text query can no longer call into a window that is being
    // destroyed.
    CSourceTextStore::GetInstance().SetOpener(nullptr);
    CSourceTextStore::GetInstance().CloseAll();
    delete m_headerBar;
    delete ui;
}

CSourceWindow* CSourceWindow::GetInstance(QWidget* parent)
{
    // The pointer clears itself when the window is deleted, and the next call then creates a new
    // one. The parent matters only for the call that creates the window.
    static QPointer<CSourceWindow> instance;
    if (!instance) instance = new CSourceWindow(parent);
    return instance;
}

void CSourceWindow::SetupForm()
{
    ui = new SourceWindowForm;
    ui->setupUi(this);
    CSourceEditor* editor = ui->textEditor;
    editor->SetScrollBars(ui->verticalScrollBar, ui->horizontalScrollBar);
    setWindowTitle(QString());
    for (QWidget* widget :
         {static_cast<QWidget*>(ui->verticalScrollBar), static_cast<QWidget*>(ui->horizontalScrollBar),
          static_cast<QWidget*>(ui->sideBar)}) {
        // Focus given to these widgets goes to the window, whose own proxy is the editor, so
        // typing still reaches the text.
        widget->setFocusProxy(this);
        widget->setFocusPolicy(Qt::NoFocus);
    }
    ui->tabWidget->setFocusProxy(this);
    ui->tabWidget->setFocusPolicy(Qt::TabFocus);
    ui->comboBoxScope->setFocusPolicy(Qt::TabFocus);
    ui->comboBoxSymbols->setFocusPolicy(Qt::TabFocus);
    setFocusProxy(editor);

    // No signal is connected yet, so removing the placeholders does not run OnTabIndexChanged.
    while (ui->tabWidget->count() > 0)
        RemoveTab(0);
    ui->tabWidget->setDocumentMode(true);
    QIcon arrow;
    arrow.addPixmap(Gui::GetPixmap(QStringLiteral("arrow-down.png"), false), QIcon::Normal);
    arrow.addPixmap(Gui::GetPixmap(QStringLiteral("arrow-down-disabled.png"), false), QIcon::Disabled);
    ui->tabBarDropDownButton->setIcon(arrow);
    ui->tabBarDropDownButton->setIconSize(QSize(16, 16));
    ui->tabBarDropDownButton->setAutoRaise(true);
    ui->tabBarDropDownButton->setStyleSheet(
        QStringLiteral("border:-1px; margin-right:-1px; margin-top:0px;background:transparent"));

    // The line numbers follow their own preference; the expansion bar's preference is only read.
    editor->SetShowLineNumbers(CSourceDocument::GetPreference(PREF_SHOW_LINE_NUMBERS, 1) != 0);
    // The font comes before the side bar's size, which is taken from the resulting line height.
    editor->OnFontChanged(Gui::ToFixedPitchFont(Gui::GetFont(Gui::FONT_SRC_CODE)));
    ui->sideBar->SetFontSize(std::max(1, editor->GetLineHeight()));
    ui->sideBar->Clear();

    // Their shortcuts work while the window has the focus.
    for (int id : {Action::CMD_ViewCalLGraph, Action::CMD_BpSet, Action::CMD_BpClear, Action::CMD_BpEnable,
                   Action::CMD_BpDisable, Action::CMD_BpEditDialog})
        if (QAction* action = Action::GetQAction(id)) addAction(action);
    for (QFrame* line : {ui->lineHeaderBarTop, ui->lineHeaderBarVert, ui->lineHeaderBarBottom})
        line->show();
    for (QComboBox* box : {ui->comboBoxScope, ui->comboBoxSymbols}) {
        box->setFrame(false);
        QPalette palette = box->palette();
        // The header bar disables a box with fewer than two items. With the active base colour it
        // keeps its background then.
        palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Base));
        box->setPalette(palette);
    }
    AdjustHeaderBarLeftMargin();

    m_tooltipTimer = new QTimer(this);
    // This timer fires once per start; the header bar's timer below repeats until it is stopped.
    m_tooltipTimer->setSingleShot(true);
    m_tooltipTimer->setInterval(50);
    m_headerBarTimer = new QTimer(this);
    m_headerBarTimer->setInterval(150);
    // Not a QObject, so no parent deletes it; the destructor does.
    m_headerBar = new CSourceHeaderBar(ui->comboBoxScope, ui->comboBoxSymbols);
}

void CSourceWindow::CreateConnections()
{
    connect(ui->tabWidget, &QTabWidget::currentChanged, this, &CSourceWindow::OnTabIndexChanged);
    connect(ui->tabWidget, &QTabWidget::tabCloseRequested, this, &CSourceWindow::OnTabCloseRequested);
    connect(ui->tabBarDropDownButton, &QToolButton::pressed, this,
            &CSourceWindow::OnTabBarArrowButtonPressed);
    connect(m_tooltipTimer, &QTimer::timeout, this, [this] { OnTooltipRequested(QPoint()); });
    connect(m_headerBarTimer, &QTimer::timeout, this, &CSourceWindow::OnHeaderBarUpdateTimerTimeout);
    connect(ui->sideBar, &CSideBar::MouseClicked, this, &CSourceWindow::OnSidebarClicked);
    connect(ui->textEditor, &CSourceEditor::CursorPositionChanged, this,
            &CSourceWindow::OnCursorPositionChanged);
    for (QObject* watched :
         {static_cast<QObject*>(ui->textEditor), static_cast<QObject*>(ui->textEditor->GetCanvas()),
          static_cast<QObject*>(ui->tabWidget->tabBar()), static_cast<QObject*>(this)})
        watched->installEventFilter(this);
    connect(ui->textEditor, &CSourceEditor::TextSelectionChanged, this,
            &CSourceWindow::OnTextSelectionChanged);
    // The gutter's lists cover just the visible rows, so a scroll makes them out of date.
    connect(ui->verticalScrollBar, &QScrollBar::valueChanged, this, [this] { UpdateSidebar(); });
    // activated is sent for a choice by the user, not for setCurrentIndex. The header bar can
    // therefore fill and select in the boxes without setting off navigation.
    connect(ui->comboBoxScope, &QComboBox::activated, this, &CSourceWindow::OnComboBoxScopeIndexChanged);
    connect(ui->comboBoxSymbols, &QComboBox::activated, this, &CSourceWindow::OnComboBoxSymbolsIndexChanged);
    connect(ui->textEditor, &CSourceEditor::LineExpansionRequested, this,
            &CSourceWindow::OnLineExpansionRequested);
    connect(ui->textEditor, &CSourceEditor::LineExpansionStateToggled, this,
            &CSourceWindow::OnLineExpansionStateToggled);
    SetHeaderBarLocked(CSourceDocument::GetPreference(PREF_LOCK_HEADER_BAR, 1) != 0);
}

void CSourceWindow::AdjustHeaderBarLeftMargin()
{
    const bool locked = CSourceDocument::GetPreference(PREF_LOCK_HEADER_BAR, 1) != 0;
    // With the header bar unlocked the tabs start one line height plus 1 to the right, so 17
    // pixels for a height of 16; locked, they start at the edge.
    ui->spacerWidget->setFixedWidth(locked ? 0 : std::max(1, ui->textEditor->GetLineHeight()) + 1);
}

// ---- File numbers and queries ----------------------------------------------------------------

I64 CSourceWindow::GetFileNo(QString path)
{
    if (path.isEmpty()) return kNoFile;
    // A file known to the debug information has its index there as number, any other file a hash
    // of its name. Open stores the number as U32 and Close widens it again to find the record, so
    // it has to fit in 32 bits.
    const U32 index = ElfWrap::GetFileIndexByName(path);
    if (index != 0xFFFFFFFF) return I64(index);
    return I64(ElfWrap::HashFileName(path));
}

int CSourceWindow::GetTabIndex(const QString& path) const
{
    if (path.isEmpty()) return -1;
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        const QString name = ui->tabWidget->widget(i)->objectName();
        // A page matches by its whole path or by its file name alone, so "main.c" finds the first
        // tab of any main.c, whatever its directory.
        if (name.compare(path, Qt::CaseInsensitive) == 0 ||
            TvFile::GetFileName(name).compare(path, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const CSrcFile& CSourceWindow::GetTabFile(int index) const
{
    if (index < 0 || index >= ui->tabWidget->count()) return EmptyFile();
    const QString name = ui->tabWidget->widget(index)->objectName();
    if (name.isEmpty()) return EmptyFile();
    // The reference returned points into m_files and should not be kept across a change to it.
    const auto found = m_files.constFind(const_cast<CSourceWindow*>(this)->GetFileNo(name));
    return found == m_files.constEnd() ? EmptyFile() : found.value();
}

QTabWidget* CSourceWindow::GetTabWidget() const
{
    return ui->tabWidget;
}

bool CSourceWindow::IsOpen(QString path)
{
    return GetTabIndex(path) != -1;
}

bool CSourceWindow::IsEmpty()
{
    // A file opened without a tab counts as well, so the window can be non-empty while no tab
    // exists.
    return m_files.isEmpty();
}

bool CSourceWindow::IsVisible()
{
    return true;
}

U32 CSourceWindow::GetFileCount()
{
    return U32(m_files.size());
}

QStringList CSourceWindow::GetFilePaths()
{
    QStringList paths;
    // m_fileOrder gives the order in which the files were opened.
    for (I64 key : m_fileOrder)
        paths << m_files.value(key).path;
    return paths;
}

const QString& CSourceWindow::GetFilePlainText(QString path)
{
    static const QString empty;
    const CSrcFile& file = GetFile(path);
    return file.path.isEmpty() ? empty : file.plainText;
}

const CSrcFile& CSourceWindow::GetActiveFile()
{
    const auto found = m_files.constFind(m_currentFileNo);
    return found == m_files.constEnd() ? EmptyFile() : found.value();
}

const CSrcFile& CSourceWindow::GetFile(QString path)
{
    // All full paths are compared before any bare name, so an exact path wins over a file opened
    // earlier that merely has the same name. Among equal names the file opened first is taken.
    for (I64 key : m_fileOrder)
        if (m_files[key].path.compare(path, Qt::CaseInsensitive) == 0) return m_files[key];
    for (I64 key : m_fileOrder)
        if (m_files[key].fileName.compare(path, Qt::CaseInsensitive) == 0) return m_files[key];
    return EmptyFile();
}

CSourceEditor* CSourceWindow::GetTextEditor()
{
    return ui ? ui->textEditor : nullptr;
}

CSideBar* CSourceWindow::GetSideBar()
{
    return ui ? ui->sideBar : nullptr;
}

QString CSourceWindow::GetName()
{
    return QStringLiteral("Source");
}

QString CSourceWindow::GetStatusText()
{
    CSourceEditor* editor = GetTextEditor();
    if (!editor) return QString();
    // The cursor is a point with the column in x and the row in y, while CURSOR_INFO takes the row
    // first.
    return GetCursorInfoStr({editor->GetCursorPos().y(), editor->GetCursorPos().x()});
}

QString CSourceWindow::GetCursorInfoStr(CURSOR_INFO info)
{
    // Rows and columns count from 0 inside and from 1 on screen: row 0, column 0 reads "Ln 1  Ch
    // 1".
    return QStringLiteral("Ln %1  Ch %2").arg(info.row + 1).arg(info.column + 1);
}

// ---- Opening and loading ---------------------------------------------------------------------

void CSourceWindow::Open(QString path)
{
    Open(path, false, -1, QPoint(0, 0));
}

void CSourceWindow::Open(QString path, bool noTab)
{
    Open(path, noTab, -1, QPoint(0, 0));
}

void CSourceWindow::Open(QString path, bool noTab, int firstLine)
{
    Open(path, noTab, firstLine, QPoint(0, 0));
}

void CSourceWindow::Open(QString path, bool noTab, int firstLine, QPoint cursor)
{
    if (path.isEmpty()) return;
    const QString requested = path;
    // A path that cannot be resolved is kept as it is. Its record then has no text, and the tab
    // shows the message that asks the user to locate the file.
    if (!TvFile::IsFile(path)) {
        const QString resolved = TvFile::ResolvePath(path, TvFile::NameKind::Source);
        if (!resolved.isEmpty()) path = resolved;
    }
    const int tab = GetTabIndex(path);
    // A file that already has a tab is just brought forward; firstLine and cursor are ignored,
    // even with noTab.
    if (tab >= 0) {
        ui->tabWidget->setCurrentIndex(tab);
        UpdateSidebar();
        return;
    }
    const I64 fileNo = GetFileNo(path);
    // A record can exist without a tab, left by a text query. Then the text is not read again, the
    // given position is not applied, and just the tab is added.
    if (!m_files.contains(fileNo)) {
        CSrcFile file(path);
        file.fileNo = U32(fileNo);
        // -1 and (0, 0) mean that the caller gave no position, and the record keeps its defaults.
        if (firstLine != -1) file.topLine = firstLine;
        if (cursor != QPoint(0, 0)) file.cursor = cursor;
        m_files.insert(fileNo, file);
        m_fileOrder.removeAll(fileNo);
        m_fileOrder.append(fileNo);
        // The record has to be in m_files by now, since LoadFileText looks it up there and returns
        // if it is missing.
        LoadFileText(path);
        // A query by the name it was asked under finds the text too.
        if (requested != path) CSourceTextStore::GetInstance().Set(requested, m_files[fileNo].plainText);
    }
    if (!noTab) {
        // An empty window hides its content; it shows before the first tab, so that the text has
        // its height when the tab's file scrolls to a row. The tab bar takes its sheet before it
        // is first shown, where the first tab's change would polish it twice.
        if (ui->centralwidget->isHidden()) {
            ApplyTabBarLook(TvFile::GetFileName(path));
            OnContentChanged();
        }
        auto* page = new QWidget();
        // The object name ties the tab to its file: the look-ups, the tooltip and the close
        // command read the path from it. The page stays empty, because the shared editor shows the
        // text.
        page->setObjectName(path);
        ui->tabWidget->insertTab(0, page, TvFile::GetFileName(path));
        ui->tabWidget->setTabToolTip(0, path);
        // The tab widget is cut down to the height of its bar, as its pages have nothing to show.
        ui->tabWidget->setFixedHeight(ui->tabWidget->tabBar()->tabRect(0).height() + 1);
        if (QLayout* top = layout()) top->activate();
        // The tab bar's frame first: its new height reaches the central widget's layout only once
        // the frame's own layout has taken it, which otherwise waits for a turn after the paint.
        ui->frameTabBar->layout()->activate();
        ui->centralwidget->layout()->activate();
        ui->tabWidget->setCurrentIndex(0);
        // The first tab of an empty bar is current before it can signal a change.
        if (m_currentFileNo != fileNo) OnTabIndexChanged(0);
    }
    emit ContentChanged();
}

void CSourceWindow::LoadFileText(const QString& path)
{
    const I64 fileNo = GetFileNo(path);
    // If the path is no file, the record's text stays as it was, which for a new record means
    // empty.
    if (!TvFile::IsFile(path) || !m_files.contains(fileNo)) return;
    CSrcFile& file = m_files[fileNo];
    const QByteArray bytes = TvFile::ReadBinaryFile(path);
    file.textHash = U32(qHash(bytes));
    file.text = Util::BytesToText(bytes);
    QElapsedTimer timer;
    timer.start();
    // Two versions are kept: text with its comments for the editor, and plainText without them for
    // queries.
    file.plainText = file.text;
    CSyntaxHighlighter::EraseComments(file.plainText, u' ');
    qDebug().noquote() << "Erased comments within source file in: " + QString::number(timer.elapsed());
    CSourceTextStore::GetInstance().Set(file.path, file.plainText);
}

// ---- Tabs ------------------------------------------------------------------------------------

void CSourceWindow::OnTabIndexChanged(int index)
{
    // While the tab widget's updates are off, as they are during a switch, further changes are
    // ignored; this keeps the method from running inside itself.
    if (!ui->tabWidget->updatesEnabled() || index < 0) return;
    const QString name = ui->tabWidget->widget(index)->objectName();
    const I64 fileNo = GetFileNo(name);
    if (fileNo == m_currentFileNo) return;
    CSourceEditor* editor = ui->textEditor;
    // Nothing is repainted until the text, gutter and header bar all belong to the new file.
    editor->setUpdatesEnabled(false);
    ui->sideBar->setUpdatesEnabled(false);
    ui->tabWidget->setUpdatesEnabled(false);
    // The position is still in the widgets, so it has to be saved before ShowActiveFile replaces
    // the text. After a Close of the shown file there is no such record and the step is skipped.
    const auto outgoing = m_files.find(m_currentFileNo);
    if (outgoing != m_files.end()) {
        outgoing->topLine = ui->verticalScrollBar->value();
        outgoing->cursor = editor->GetCursorPos();
    }
    // Set before UpdateTabBar, which may move the current tab to the front and select it there. A
    // change signal from that finds the same file number and returns early.
    m_currentFileNo = fileNo;
    UpdateTabBar();
    ShowActiveFile();
    // The gutter describes the editor's rows, so it follows once the new text is in place.
    UpdateSidebar();
    UpdateCodeProfile();
    InitHeaderBar(m_currentFileNo);
    ui->tabWidget->setUpdatesEnabled(true);
    ui->sideBar->setUpdatesEnabled(true);
    editor->setUpdatesEnabled(true);
}

void CSourceWindow::ShowActiveFile()
{
    CSourceEditor* editor = ui->textEditor;
    editor->ClearSelection();
    auto current = m_files.find(m_currentFileNo);
    if (current == m_files.end()) return;
    if (!current->text.isEmpty()) {
        editor->SetFileFound(true);
        editor->SetText(current->text, current->path);
    } else {
        editor->SetFileFound(false);
        // The message takes the place of the document's text, and SetFileFound has told the editor
        // that this is not the file's own content.
        editor->SetDocumentText(
            QStringLiteral("File not found:\n\n") + current->path +
                QStringLiteral("\n\nPlease use the source files window to locate the file manually"),
            current->path);
        if (CDevice::GetInstance()->IsConnected() && editor->GetPcAddr() != CSourceEditor::kNoAddress)
            editor->RestoreLineExpansionState();
        editor->UpdateScrollBars();
        editor->GetBlinkTimer().start();
        editor->GetCanvas()->update();
        editor->ScrollToTop();
    }
    current->lineCount = U32(editor->GetRowCount());
    editor->ClearHighlights();
    // The scroll bars need the new document's range before the saved position is set below, since
    // a scroll bar clamps its value to its range.
    editor->UpdateScrollBars();
    TakePendingPcWork(*current);
    editor->SetCursorPos(current->cursor);
    // Set after the cursor, so that the saved top line wins over any scrolling the cursor caused.
    ui->verticalScrollBar->setValue(current->topLine);
    // Call sites and the PC are marked only while the target is connected and halted.
    if (CDevice::GetInstance()->IsConnected() && CDevice::GetInstance()->IsHalted()) {
        HighlightCallSites();
        HighlightPcLine();
    }
}

void CSourceWindow::RemoveTab(int index)
{
    QWidget* page = ui->tabWidget->widget(index);
    // Qt takes the page out of the tab widget without deleting it, so it is deleted here.
    ui->tabWidget->removeTab(index);
    delete page;
}

void CSourceWindow::Close(QString path)
{
    const CSrcFile& file = GetFile(path);
    if (file.path.isEmpty()) return;
    // The path and number are copied because file refers to the record that is removed next.
    const QString filePath = file.path;
    const I64 fileNo = I64(file.fileNo);
    m_files.remove(fileNo);
    m_fileOrder.removeAll(fileNo);
    CSourceTextStore::GetInstance().Close(filePath);
    const int tab = GetTabIndex(filePath);
    if (tab >= 0) {
        // Removing the current tab makes another one current and signals it. With kNoFile set,
        // OnTabIndexChanged sees no outgoing file and shows the next one.
        if (fileNo == m_currentFileNo) m_currentFileNo = kNoFile;
        RemoveTab(tab);
    }
    // With no tab left, CloseAll also drops the files that were opened without one. It sends
    // ContentChanged itself, so each branch reports the change.
    if (ui->tabWidget->count() == 0)
        CloseAll();
    else
        emit ContentChanged();
}

void CSourceWindow::CloseAll()
{
    ui->textEditor->Reset();
    // Unblocked, each removal would make the next tab current and load its file into the editor
    // just before that tab goes too.
    ui->tabWidget->blockSignals(true);
    while (ui->tabWidget->count() > 0)
        RemoveTab(0);
    ui->tabWidget->blockSignals(false);
    ui->sideBar->Clear();
    // The store is told by path, so this has to come before the records are cleared.
    for (const CSrcFile& file : std::as_const(m_files))
        CSourceTextStore::GetInstance().Close(file.path);
    m_files.clear();
    m_fileOrder.clear();
    m_scopeTexts.clear();
    m_symbolTexts.clear();
    m_headerBar->Clear();
    ui->comboBoxScope->clear();
    ui->comboBoxSymbols->clear();
    m_currentFileNo = kNoFile;
    emit ContentChanged();
}

void CSourceWindow::Clear()
{
    CloseAll();
}

void CSourceWindow::CloseAllButThis()
{
    // A copy, since closing files changes m_files. With /a/main.c active, /b/main.c stays open and
    // /b/util.c is closed.
    const QString name = GetActiveFile().fileName;
    while (ui->tabWidget->count() > 1) {
        const int count = ui->tabWidget->count();
        // Tabs of the current file's name stay; the first other tab goes.
        int victim = -1;
        for (int i = 0; i < count && victim < 0; ++i)
            if (GetTabFile(i).fileName.compare(name, Qt::CaseInsensitive) != 0) victim = i;
        if (victim < 0) break;
        Close(ui->tabWidget->widget(victim)->objectName());
    }
}

void CSourceWindow::OnTabCloseRequested(int index)
{
    if (index < 0 || index >= ui->tabWidget->count()) return;
    // Closing goes through the command table with the page's path, not straight to Close.
    Action::Execute(Action::CMD_FileClose, ui->tabWidget->widget(index)->objectName());
}

void CSourceWindow::SetCurrentTab(int index)
{
    ui->tabWidget->setCurrentIndex(index);
}

void CSourceWindow::UpdateTabBar()
{
    QTabWidget* tabs = ui->tabWidget;
    if (tabs->count() == 0) return;
    KeepCurrentTabVisible();
    QTabBar* bar = tabs->tabBar();
    // If the left button is down over a tab's close button during the change, that tab is closed
    // at once and the styling is skipped.
    if (QApplication::mouseButtons().testFlag(Qt::LeftButton)) {
        const QPoint pointer = bar->mapFromGlobal(QCursor::pos());
        for (int i = 0; i < bar->count(); ++i) {
            QWidget* button = bar->tabButton(i, QTabBar::RightSide);
            if (button && button->isVisible() && button->geometry().contains(pointer)) {
                OnTabCloseRequested(i);
                return;
            }
        }
    }
    ApplyTabBarLook(tabs->tabText(tabs->currentIndex()));
}

// The text is a parameter because Open calls this before the tab exists. With the focus, the
// current tab is bold and white on the dark highlight colour; without it, the plain look applies.
void CSourceWindow::ApplyTabBarLook(const QString& currentText)
{
    QTabWidget* tabs = ui->tabWidget;
    QTabBar* bar = tabs->tabBar();
    QPalette palette = bar->palette();
    QString sheet;
    if (HasFocus()) {
        QFont bold = tabs->font();
        bold.setWeight(QFont::Bold);
        // The width is measured in bold, the way the current tab is drawn, plus 26 pixels: a text
        // 60 wide gives a minimum of 86.
        const int width = QFontMetrics(bold).horizontalAdvance(currentText) + 26;
        sheet = kTabStyleHead +
                QStringLiteral("QTabBar::close-button:selected {image: "
                               "url(:/Resources/Icons/titlebar-close-icon-white.png); "
                               "icon-size:10px}QTabBar::close-button:!selected {image: "
                               "url(:/Resources/Icons/titlebar-close-icon.png); icon-size:10px}") +
                kTabStyleTail +
                QStringLiteral("QTabBar::tab:selected {color:white}QTabBar::tab:selected {font-weight: bold}"
                               "QTabBar::tab:selected {min-width:%1px}QTabBar::scroller {width: 0px}")
                    .arg(width);
        palette.setColor(QPalette::Base, Gui::GetColor(Gui::COLOR_HIGHLIGHT_DARK));
    } else {
        sheet =
            kTabStyleHead +
            QStringLiteral("QTabBar::close-button {image: url(:/Resources/Icons/titlebar-close-icon.png); "
                           "icon-size:10px}") +
            kTabStyleTail + QStringLiteral("QTabBar::scroller {width: 0px}");
        palette.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
    }
    // Setting a sheet polishes the tab bar again, even the same sheet.
    if (sheet != tabs->styleSheet()) tabs->setStyleSheet(sheet);
    bar->setPalette(palette);
}

void CSourceWindow::KeepCurrentTabVisible()
{
    QTabWidget* tabs = ui->tabWidget;
    const int current = tabs->currentIndex();
    // At index 0 the tab is already in front, and -1 means there is none.
    if (current <= 0) return;
    // The tab's right edge must stay clear of the drop-down button: with a width of 400 and a
    // button of 20 the limit is 375, so a current tab that ends at 390 is moved to the front.
    const int limit = tabs->width() - ui->tabBarDropDownButton->width() - 5;
    if (tabs->tabBar()->tabRect(current).right() > limit) {
        MoveTabToFront(current);
        tabs->setCurrentIndex(0);
    }
}

void CSourceWindow::MoveTabToFront(int index)
{
    QTabWidget* tabs = ui->tabWidget;
    if (index <= 0 || index >= tabs->count()) return;
    tabs->setUpdatesEnabled(false);
    // This silences the tab widget's own change signal. The signals of its tab bar still reach it,
    // so the pages move along with their tabs.
    tabs->blockSignals(true);
    // The two moves swap the tab with the first one and leave the rest in place: for A B C D and
    // index 2 the first gives C A B D, the second C B A D.
    tabs->tabBar()->moveTab(index, 0);
    tabs->tabBar()->moveTab(1, index);
    // The tooltips of the two swapped tabs are set again from the paths of their pages.
    for (int i : {0, index})
        tabs->setTabToolTip(i, tabs->widget(i)->objectName());
    tabs->blockSignals(false);
    tabs->setUpdatesEnabled(true);
}

void CSourceWindow::OnSizeChanged(int width, int height)
{
    CWindow::OnSizeChanged(width, height);
    // A narrower window can push the current tab past the limit.
    KeepCurrentTabVisible();
}

void CSourceWindow::OnTabBarArrowButtonPressed()
{
    QTabWidget* tabs = ui->tabWidget;
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i)
        texts << tabs->tabText(i);
    QToolButton* button = ui->tabBarDropDownButton;
    const QPoint corner = button->mapToGlobal(QPoint(button->width(), button->height()));
    CPopupMenu menu(corner);
    for (const QString& text : texts)
        menu.addAction(text);
    // The menu's right edge lines up with the button's: a corner at x 800 and a menu 150 wide put
    // it at 650.
    const QPoint at(corner.x() - menu.sizeHint().width(), corner.y());
    QAction* chosen = Prompt::ExecMenu(&menu, at);
    // The menu opens while the button is pressed and can take the release, which would leave the
    // button drawn as down.
    button->setDown(false);
    if (!chosen) return;
    const int index = int(texts.indexOf(chosen->text()));
    if (index >= 0) tabs->setCurrentIndex(index);
}

void CSourceWindow::OnTabBarContextMenuRequested(QPoint point)
{
    QTabBar* bar = ui->tabWidget->tabBar();
    const QPoint global = bar->mapToGlobal(point);
    CPopupMenu menu(global);
    for (int id : {Action::CMD_FileClose, Action::CMD_FileCloseAllButThis})
        if (QAction* action = Action::GetQAction(id)) menu.addAction(action);
    // An empty menu is not shown.
    if (!menu.actions().isEmpty()) Prompt::ExecMenu(&menu, global);
}

void CSourceWindow::OnActionShowNextDocumentTriggered()
{
    const int count = ui->tabWidget->count();
    // Wraps round: from index 2 of 3 tabs the next is 0. The count test also prevents a division
    // by zero.
    if (count > 0) ui->tabWidget->setCurrentIndex((ui->tabWidget->currentIndex() + 1) % count);
}

// ---- Saved state -----------------------------------------------------------------------------

void CSourceWindow::SaveState()
{
    // The shown file's position lives in the widgets until the tab changes, so it is written to
    // the record before the records are read below.
    if (m_currentFileNo != kNoFile && m_files.contains(m_currentFileNo)) {
        CSrcFile& current = m_files[m_currentFileNo];
        current.topLine = ui->verticalScrollBar->value();
        current.cursor = ui->textEditor->GetCursorPos();
    }
    m_savedState.clear();
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        const CSrcFile& file = GetTabFile(i);
        // A tab without a record has nothing to restore. For the others just the path and position
        // are kept; the text is read again on restoring.
        if (file.path.isEmpty()) continue;
        CSrcFile saved;
        saved.path = file.path;
        saved.topLine = file.topLine;
        saved.cursor = file.cursor;
        m_savedState.append(saved);
    }
}

void CSourceWindow::RestoreState()
{
    // Closes the files but leaves m_savedState alone, so the list can still be read afterwards.
    Clear();
    const QList<CSrcFile> saved = m_savedState;
    // Open inserts at the front, so going backwards restores the order: A B C is opened as C, B,
    // A. The first tab is opened last and ends up current.
    for (auto it = saved.crbegin(); it != saved.crend(); ++it)
        Open(it->path, false, it->topLine, it->cursor);
}
