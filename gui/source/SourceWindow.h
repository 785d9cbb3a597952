#pragma once

#include "app/SrcLoc.h"
#include "app/Types.h"
#include "gui/framework/Window.h"
#include "gui/source/ObsvPoints.h"
#include "gui/source/SrcFile.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTimer>

class CPopupMenu;
class CSideBar;
class CSymbol;
class CSourceHeaderBar;
class CSourceEditor;
struct SourceLine;
class QComboBox;
class QDrag;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QMenu;
class QMouseEvent;
class QScrollBar;
class QTabWidget;
class QToolButton;
class QWheelEvent;

// The widgets of the form "SourceWindow".
struct SourceWindowForm
{
    QWidget* centralwidget = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QFrame* frameTabBar = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QWidget* spacerWidget = nullptr;
    QTabWidget* tabWidget = nullptr;
    QToolButton* tabBarDropDownButton = nullptr;
    QFrame* lineHeaderBarTop = nullptr;
    QFrame* frameEditor = nullptr;
    QGridLayout* gridLayout_4 = nullptr;
    QFrame* frameHeaderBar = nullptr;
    QGridLayout* gridLayout = nullptr;
    QComboBox* comboBoxScope = nullptr;
    QFrame* lineHeaderBarVert = nullptr;
    QComboBox* comboBoxSymbols = nullptr;
    QFrame* lineHeaderBarBottom = nullptr;
    CSideBar* sideBar = nullptr;
    CSourceEditor* textEditor = nullptr;
    QScrollBar* verticalScrollBar = nullptr;
    QScrollBar* horizontalScrollBar = nullptr;

    void setupUi(QMainWindow* window);
};

// The central code view of the main window: one tab per open source file over one shared editor
// and gutter. A tab page is an empty widget named after the file's full path; switching tabs
// hands the editor the file's text and puts back the file's own first line and cursor. The open
// files are kept by file number: the debug information's number of the path, else the hash of
// its lower-case text. One instance per process. GUI thread only.
class CSourceWindow : public CWindow
{
    Q_OBJECT

public:
    // Cursor facts for the status text.
    struct CURSOR_INFO
    {
        int row = 0;
        int column = 0;
    };

    static constexpr I64 kNoFile = -1;

    explicit CSourceWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CSourceWindow() override;
    // The process-wide window, created with the parent on first use.
    static CSourceWindow* GetInstance(QWidget* parent = nullptr);

    SourceWindowForm* ui = nullptr;

    // The tab showing the path or file name (case ignored); -1 when none.
    int GetTabIndex(const QString& path) const;
    // The record of a tab's file; the static empty record for a bad index.
    const CSrcFile& GetTabFile(int index) const;
    I64 GetCurrentFileNo() const { return m_currentFileNo; }
    const QList<CSrcFile>& GetSavedState() const { return m_savedState; }
    QTabWidget* GetTabWidget() const;
    const CObsvPoints& GetObsvPoints() const { return m_obsvPoints; }
    bool IsContextMenuOpen() const { return m_contextMenuOpen; }

    // The code profile's column actions of the window's forms; the gutter menu offers them once
    // they exist.
    QAction* actionSrcShowCodeProfile = nullptr;
    QAction* actionSrcResetCodeProfile = nullptr;

public slots:
    void Open(QString path, bool noTab, int firstLine, QPoint cursor);
    void Open(QString path, bool noTab, int firstLine);
    void Open(QString path, bool noTab);
    void Open(QString path);
    void Close(QString path);
    void CloseAll();
    void CloseAllButThis();
    void Clear() override;
    void SaveState();
    void RestoreState();
    void SetCurrentTab(int index);
    void UpdateTabBar();
    bool IsOpen(QString path);
    bool IsEmpty() override;
    bool IsVisible() override;
    U32 GetFileCount();
    I64 GetFileNo(QString path);
    QStringList GetFilePaths();
    const QString& GetFilePlainText(QString path);
    const CSrcFile& GetActiveFile();
    const CSrcFile& GetFile(QString path);
    CSourceEditor* GetTextEditor();
    CSideBar* GetSideBar();
    QString GetName() override;
    QString GetStatusText() override;
    QString GetCursorInfoStr(CURSOR_INFO info);
    void OnTabIndexChanged(int index);
    void OnTabCloseRequested(int index);
    void OnTabBarArrowButtonPressed();
    void OnTabBarContextMenuRequested(QPoint point);
    void OnSizeChanged(int width, int height) override;
    void OnActionShowNextDocumentTriggered();
    void OnHeaderBarUpdateTimerTimeout();
    void OnTooltipRequested(QPoint point) override;

    // Gutter, code profile and header bar of the current file.
    void UpdateSidebar();
    void ClearSidebar();
    void UpdateCodeProfile();
    // The gutter's menu; the point is in the gutter's coordinates.
    void OnSideBarContextMenuRequested(QPoint point);
    void InitHeaderBar(I64 fileNo);
    void AdjustHeaderBarLeftMargin();
    void SetHeaderBarVisible(bool visible);
    void SetHeaderBarLocked(bool locked);

    // The cursor and the navigation history.
    QPoint GetCursorTextPos();
    void SetCursorTextPos(QPoint position);
    void OnCursorPositionChanged();
    void RemoveCursor();
    void UnselectAll();
    void SelectAll();
    void SetFocus();
    // A click or double click in the text at a point of the canvas.
    void OnEditorDoubleClicked(QPoint point, int button);
    void SelectNextObsvPoint();
    void SelectPrevObsvPoint();
    void OnActionViewNextObsvPointTriggered();
    void OnActionViewPrevObsvPointTriggered();

    // Following the PC (SourceWindowPC.cpp).
    void Update(U32 pc) override;
    void Update();
    void ClearPC();
    CSrcLoc GetPcLoc() const { return m_pcLoc; }
    U32 GetPcAddr() const { return m_pcAddr; }
    QPoint GetPcTextPos();
    void SelectPcLine();
    void ViewPC();
    void SetAutoExpandPcLine(bool on);
    bool IsAutoExpandPcLine() const { return m_autoExpandPcLine; }
    void ExpandPcLine();
    void SelectLocation(CSrcLoc loc, bool focus);
    void SelectLocation(CSrcLoc loc);
    void SelectText(int line, int column, int length);
    void SelectTextIn(QString path, int line, int column, int length);
    void EnsureTextLineVisible(int row, bool centre);
    void EnsurePcVisible(bool centre);
    void ScrollToPc(bool centre);
    void HighlightPcLine();
    void HighlightCallSites();
    void ClearHighlights(QColor color);
    void ClearHighlights();
    void OnSidebarClicked(int row, int button);
    void SetHeaderBarSelection(ELF_SYM_HANDLE symbol);
    // The function box follows the cursor's row (once per row).
    void UpdateHeaderBarFunction(const SourceLine& line);
    void OnComboBoxScopeIndexChanged();
    void OnComboBoxSymbolsIndexChanged();

    // Inline disassembly of the editor (SourceWindowExpansion.cpp): the editor's requests are
    // decoded on the device and performed when that job ends, done or failed.
    void ExpandAll() override;
    void CollapseAll() override;
    void CollapseAll(bool forget);
    void ClearLineExpansionHistory();
    void RestoreLineExpansionState();
    void OnLineExpansionRequested();
    void OnLineExpansionStateToggled(int line);
    void OnDeviceDisassInstDone(U32 address, U8* data) override;
    void OnDeviceDisassInstFailed(U32 address, U8* data) override;

    // Stepping from the PC's row and the cursor commands (SourceStepping.cpp). The step slots
    // return the scheduling result.
    int StepIntoAsync();
    int StepOverAsync();
    int StepOutAsync();
    // True when the PC is shown on an instruction row of an expanded line.
    bool IsPcOnInstructionRow();
    void OnActionSetNextStmntTriggered();
    void OnActionSetNextPCTriggered();
    void OnActionRunToCursorTriggered();

    // Device events.
    void OnDeviceBPStateChanged() override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;
    void OnDeviceAboutToDisconnect() override;

    // The form's actions and their commands, the text's menus and input, preferences, fonts and
    // focus (SourceWindowActions.cpp, SourceWindowMenus.cpp, SourceWindowInput.cpp).
public:
    QAction* actionSrcViewPC = nullptr;
    QAction* actionSrcViewLine = nullptr;
    QAction* actionSrcFind = nullptr;
    QAction* actionSrcFindNext = nullptr;
    QAction* actionSrcFindNextUnderCursor = nullptr;
    QAction* actionSrcShowNextDocument = nullptr;
    QAction* actionSrcSetNextStmnt = nullptr;
    QAction* actionSrcSetNextPC = nullptr;
    QAction* actionSrcRunToCursor = nullptr;
    QAction* actionSrcExpandLine = nullptr;
    QAction* actionSrcCollapseLine = nullptr;
    QAction* actionSrcExpandAllLines = nullptr;
    QAction* actionSrcCollapseAllLines = nullptr;
    QAction* actionSrcViewPrevObsvPoint = nullptr;
    QAction* actionSrcViewNextObsvPoint = nullptr;
    QAction* actionSrcLockHeaderBar = nullptr;

    void UpdateActions() override;
    using CWindow::OnFocusChanged;
    // The text area's menu for a point of the editor, and the header bar's; the caller runs and
    // deletes them.
    CPopupMenu* CreateTextAreaMenu(QPoint point);
    CPopupMenu* CreateHeaderBarMenu(QPoint point);
    QMenu* CreateNumberingMenu(QWidget* parent);
    const QString& GetLastSearchText() const { return m_lastSearchText; }
    bool IsDragArmed() const { return m_dragArmed; }
    bool IsTooltipTimerActive() const { return m_tooltipTimer->isActive(); }
    CSymbol ResolveTooltipSymbol(const QString& text);
    QDrag* CreateTextDrag(const QString& text);

signals:
    void ResetExecCounters();

public slots:
    void ShowContextMenu(QPoint point) override;
    void OnContextMenuRequested(QPoint point) override;
    void OnTabBarClicked(QPoint point, int button);
    void OnActionViewPCTriggered();
    void OnActionGotoLineTriggered();
    void OnActionFindTriggered();
    void OnActionFindNextTriggered();
    void OnActionFindNextUnderCursorTriggered();
    void OnActionShowCodeProfileTriggered();
    void OnActionLockHeaderBarTriggered();
    void OnActionLineNumberFreqTriggered(QAction* action);
    void OnActionExpandLineTriggered();
    void OnActionCollapseLineTriggered();
    void OnActionExpandAllLinesTriggered();
    void OnActionCollapseAllLinesTriggered();
    void OnEditorClicked(QPoint point, int button);
    void OnTextSelectionChanged();
    void OnMouseMoved(QMouseEvent* event);
    bool OnMouseWheelScrolled(QWheelEvent* event);
    void SetPreference(int id, int value) override;
    void SetFont(int id, QFont& font) override;
    void SetColor(int id, QColor& color) override;
    void OnFontChanged();
    void SetActive(bool active) override;
    void OnFocusChanged(bool focused) override;
    void Repaint() override;

private:
    void BuildActions();
    // The symbol commands' visibility and arguments for the text-area menu.
    void PrepareSymbolActions(I64 address);
    // The editor's cursor on a match of the word after the cursor; the match selected.
    void FindNextOf(const QString& word);
    void BeginTextDrag(QMouseEvent* event);
    QPoint WindowPos(QMouseEvent* event) const;
    void ShowTooltip(const QPoint& global, const CSymbol& symbol, bool fromExpression);
    void ClearTooltip();

    QString m_lastSearchText;
    QPoint m_lastPressPos{-1000, -1000}; // window coordinates
    bool m_dragArmed = false;
    QString m_dragText;
    bool m_tooltipShown = false;
    QPoint m_tooltipPos; // global

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetPcLoc(const CSrcLoc& loc);
    // The current file's cursor follows the editor's.
    void StoreCursor(const QPoint& position);
    void AddObsvPoint(const QPoint& textPos);
    void GotoObsvPoint(const CObsvPoints::Point* point);
    // The area the pointer shows the hidden header bar from, in global coordinates.
    QRect GetHeaderBarHotRect() const;
    // The scroll and cursor that a PC in another file left for the file now shown.
    void TakePendingPcWork(CSrcFile& file);
    void EnsureSrcLineVisible(int line, bool centre);
    void ScrollToSrcLine(int line, bool centre);
    void ScrollToTextRow(int row, bool centre);
    void SetupForm();
    void CreateConnections();
    void LoadFileText(const QString& path);
    void ShowActiveFile();
    void MoveTabToFront(int index);
    void KeepCurrentTabVisible();
    // The tab bar's sheet and palette for the window's focus; with the focus the current tab, whose
    // text is given, is drawn bold at its own width.
    void ApplyTabBarLook(const QString& currentText);
    // Removes a tab and deletes its page.
    void RemoveTab(int index);

    QHash<I64, CSrcFile> m_files;
    QList<I64> m_fileOrder; // keys of m_files in the order they were added
    I64 m_currentFileNo = kNoFile;
    QList<CSrcFile> m_savedState;
    QHash<I64, QString> m_scopeTexts;
    QHash<I64, QString> m_symbolTexts;
    CSourceHeaderBar* m_headerBar = nullptr;
    CSrcLoc m_pcLoc;
    U32 m_pcAddr = 0;
    bool m_scrollToPcPending = false;
    bool m_cursorToPcPending = false;
    bool m_autoExpandPcLine = false;
    bool m_contextMenuOpen = false;
    CObsvPoints m_obsvPoints;
    QTimer* m_tooltipTimer = nullptr;
    QTimer* m_headerBarTimer = nullptr;
    // The row the function box was last set for: file and line, or the complement of an address.
    U64 m_headerBarKey = ~U64(0) >> 1;
};
