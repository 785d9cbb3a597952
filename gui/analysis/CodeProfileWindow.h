#pragma once

#include "app/AddrRange.h"
#include "app/SrcLoc.h"
#include "gui/analysis/Profile.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/TableModel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <vector>

namespace ElfWrap {
struct CRangeCodeFacts;
}
class CCodeAddrTest;

// One node of the code profile tree: a source file, a function, an inlined subroutine or one of
// the special rows. An item with an empty name is the null item. A function row holds only its
// figures, range and symbol: its name is its symbol's, its location is read from the symbol, and
// the parts few rows have (children, ranges, a kept name) sit behind one pointer, so that the
// many function rows of a fill touch little memory.
struct CCodeProfileItem
{
    enum Kind : U32
    {
        kKindFile = 0x11,
        kKindFunction = 0x2E,
        kKindInlined = 0x1D,
        kKindUnaccounted = 0xACCACCAC,
    };

    CCodeProfileItem() = default;
    CCodeProfileItem(CCodeProfileItem&&) noexcept = default;
    CCodeProfileItem& operator=(CCodeProfileItem&&) noexcept = default;
    ~CCodeProfileItem();

    U64 instCount = 0;
    U64 coveredInstCount = 0;
    U64 fetchCount = 0; // of children that are not filtered, for a file and the root
    U64 loadCount = 0;  // filtered children included
    U64 coveredLineCount = 0;
    U64 runCount = 0;
    float fetchShare = 0;
    float instCoverage = 0;
    float lineCoverage = 0;
    U32 kind = 0;
    CAddrRange range;
    U64 handle = 0;
    CCodeProfileItem* parent = nullptr;

    bool IsNull() const { return !m_named; }
    bool IsNoFunctionRow() const { return m_noFunction; }
    U32 GetKey() const;
    // The source file of a file row and of a "[NoFunction]" row; 0 for other rows, 0xFFFFFFFF
    // for "[NoSource]".
    U32 GetFileIndex() const { return m_fileIndex; }
    void SetFileIndex(U32 file) { m_fileIndex = file; }
    // Index of the item in its parent's child list.
    U32 GetRow() const;
    inline const std::vector<CCodeProfileItem>& Children() const;
    std::vector<CCodeProfileItem>& MutableChildren();
    bool HasChildren() const { return m_rare && !m_rare->children.empty(); }
    // The place of the name among all rows' names compared case-insensitively, which the model
    // sets for the sort; 0 until then.
    int GetNameRank() const;
    void SetNameRank(int rank);
    // A file row's and a "[NoFunction]" row's is its file's; a function's is read from its symbol.
    CSrcLoc GetLocation() const;
    // A function's data (literal pool) ranges inside its range; the code ranges of a file row and
    // of a "[NoFunction]" row. No row has both.
    const QAddrRanges& DataRanges() const;
    const QAddrRanges& CodeRanges() const;
    void SetCodeRanges(const QAddrRanges& ranges);
    // Executable source lines of the row's code.
    U64 GetLineCount() const;
    void SetLineCount(U64 count);
    // A function row whose data ranges and line count are read from its range when first asked
    // for, together with those of the next rows of its parent that wait for theirs: a fill
    // without counts needs them only for the rows it shows.
    void SetFactsUnread() { m_factsRead = false; }
    bool AreFactsRead() const { return m_factsRead; }
    // The data ranges and line counts of the rows that wait for them, read at once.
    static void ReadFacts(const std::vector<const CCodeProfileItem*>& rows);
    // A function row's data ranges and line count, as read from its range.
    void SetFacts(const QAddrRanges& dataRanges, U64 lineCount);
    // The text of column 1. A function row's is its symbol's, read when asked for (the symbol
    // tables keep it): a fill shows a few rows of many.
    QString GetName() const;
    // A name kept elsewhere for the item's life (files and special rows); an empty one makes the
    // null item.
    void SetName(const QString* name);
    // The name of the symbol, qualified by its type when asked, with " (inlined)" when asked.
    void SetSymbolName(bool qualifyByType, bool inlinedSuffix);
    void SetNoFunctionRow(const QString* name);

private:
    // What few rows have: the rows below a file row or the root and their name ranks, the ranges
    // of a row that has some, the name of a row that is no symbol's.
    struct CRare
    {
        std::vector<CCodeProfileItem> children;
        std::vector<int> nameRanks;
        QAddrRanges ranges;
        const QString* name = nullptr;
    };
    void ReadFacts() const;
    CRare& Rare() const;

    mutable std::unique_ptr<CRare> m_rare;
    mutable U64 m_lineCount = 0;
    U32 m_fileIndex = 0;
    mutable bool m_factsRead : 1 = true;
    bool m_symbolName : 1 = false;
    bool m_named : 1 = false;
    bool m_qualifyByType : 1 = false;
    bool m_inlinedSuffix : 1 = false;
    bool m_noFunction : 1 = false;
};

// Asked for each row the views lay out and map: kept inline.
const std::vector<CCodeProfileItem>& CCodeProfileItem::Children() const
{
    static const std::vector<CCodeProfileItem> none;
    return m_rare ? m_rare->children : none;
}

// The tree behind the code profile window: per source file (view mode 0) or per function (view
// mode 1) the coverage and load figures from the execution counters, with include and exclude
// filters. The sort proxy knows it by its object name "CodeProfileDataModel". GUI thread only.
class CCodeProfileDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        kColumnCheck,
        kColumnName,
        kColumnSourceCoverage,
        kColumnInstCoverage,
        kColumnRunCount,
        kColumnLoad,
        kColumnFetchCount,
        kColumnCount
    };
    enum Role
    {
        kSortRole = Qt::UserRole + 1,
        kRankedRole = Qt::UserRole + 2,
        kSecondarySortRole = Qt::UserRole + 4,
    };
    static const QString kNoFunctionName;
    static const QString kNoSourceName;
    static const QString kUnaccountedName;
    // Statistics ranges stay below the probe's limit on one range.
    static constexpr U32 kMaxCodeRangeBytes = 999996;

    explicit CCodeProfileDataModel(CModelViewWindow* window);

    // Instructions of the file's code outside its functions (its "[NoFunction]" row, which exists
    // only when this is not 0); the ranges counted go to ranges when given.
    static U32 CountNoFunctionInstructions(U32 file, QAddrRanges* ranges = nullptr);

    // Rebuilds the tree, the code-range list, the filters and every figure.
    void Init();
    void UpdateCodeRanges();
    const QAddrRanges& GetCodeRanges() const { return m_codeRanges; }
    // Flushes the probe's trace buffer when connected, empties the counters and recomputes.
    void ClearData();
    void Recompute();
    void AddFilter(const QString& pattern, bool include);
    void RemoveAllFilters();
    void ToggleFilterOfCurrent();
    bool IsCurrentFiltered();
    const CCodeProfileItem& GetCurrentItem();
    U64 GetDataFetchCount() const;
    // Symbols of other names of the row's code (symbol-table aliases of one range), which the row
    // counts once.
    QList<U64> GetAliases(const CCodeProfileItem& item) const;
    const CCodeProfileItem& FindItem(U32 key) const;
    const CCodeProfileItem& GetRoot() const { return m_root; }
    const CCodeProfileItem& GetItem(const QModelIndex& index) const;
    void SetViewMode(int mode) { m_viewMode = mode; }
    int GetViewMode() const { return m_viewMode; }
    int GetItemCount() const { return m_itemCount; }
    // Items and rows filtered out.
    int GetFilteredCount() const { return int(m_filtered.size()); }
    bool IsFiltered(const CCodeProfileItem& item) const;
    bool IsAllFiltered(const CCodeProfileItem& item) const;
    bool IsNoneFiltered(const CCodeProfileItem& item) const;
    float GetMaxFetchShare() const { return m_maxFetchShare; }
    float GetMaxInstCoverage() const { return m_maxInstCoverage; }
    float GetMaxLineCoverage() const { return m_maxLineCoverage; }

    void ResetModel() override;

    using QObject::parent;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The name column's ranks, which spare the sort the names' comparison.
    bool GetSortRank(const QModelIndex& index, int* rank) override;
    bool RanksAlike(int column) override { return column == kColumnCheck; }
    // Every row is a profile row: the sort need not ask its window on each comparison.
    bool HasInputRow() override { return false; }

private:
    struct CFilter
    {
        QString pattern;
        bool include = false;
    };

    // The tree of the program's functions (allFunctions with their ranges, allRanges).
    void BuildTree(const QList<U64>& allFunctions, const QAddrRanges& allRanges);
    // The rows of the functions with their ranges, in the list's order: one per code range (later
    // names of a range are its aliases), cut where the next row starts. Without lazyFacts each
    // row's data parts and line count are read now, else when asked for.
    void AppendFunctionRows(const QList<U64>& functions, const QAddrRanges& ranges, bool lazyFacts,
                            std::vector<CCodeProfileItem>& rows);
    // A function's row from its symbol, kind and range, its instructions not counted yet; facts are
    // its range's data parts and line count, read later when not given.
    void FillFunctionItem(CCodeProfileItem& item, U64 handle, U32 kind, const CAddrRange& range, bool inlined,
                          const ElfWrap::CRangeCodeFacts* facts) const;
    // The facts of every row that waits for them, in one read.
    void ReadAllFacts() const;
    // The facts of the rows that wait for them, one run per turn of the event loop until none
    // waits: read before counts need them, without holding up the first paint.
    void ReadWaitingFacts();
    CCodeProfileItem BuildNoFunctionItem(U32 file) const;
    // Instruction starts of a range, from the code index where it covers the range, else walked
    // with the code test.
    U32 CountCode(const CAddrRange& range, CCodeAddrTest& code) const;
    // The instructions of a function row, and the size its range is cut to where the next row
    // starts inside it (0 when it keeps its range).
    struct CRowCode
    {
        U32 instCount = 0;
        U32 cutSize = 0;
    };
    // Those of the rows to be made of the functions at made in kinds and ranges, counted in
    // address order.
    std::vector<CRowCode> CountRows(const std::vector<U32>& made, const std::vector<U32>& kinds,
                                    const QAddrRanges& ranges) const;
    // The code ranges from the files' ranges and the functions' ranges.
    void SetCodeRanges(const QAddrRanges& functionRanges);
    // The index of the code ranges' instruction starts, made again when the instruction cache
    // changed since.
    void UpdateCodeIndex();
    void Register(CCodeProfileItem& item);
    void ApplyFilters(CCodeProfileItem& item);
    void ComputeCoverage(CCodeProfileItem& item);
    void ComputeLoad(CCodeProfileItem& item);
    void CorrectCounts(CCodeProfileItem& item, bool needSize);
    U64 CountedFetches() const;
    void SetFiltered(const CCodeProfileItem& item, bool filtered, int depth);
    QString CoverageText(float percent, U64 covered, U64 total) const;
    QVariant Background(const QModelIndex& index, const CCodeProfileItem& item) const;
    QVariant Decoration(const QModelIndex& index, const CCodeProfileItem& item) const;

    int m_itemCount = 0;
    float m_maxFetchShare = 0;
    float m_maxInstCoverage = 0;
    float m_maxLineCoverage = 0;
    QHash<U32, bool> m_filtered;
    int m_viewMode = 0;
    QAddrRanges m_codeRanges;
    Profile::CCodeIndex m_codeIndex;
    QList<CFilter> m_filters;
    // Made at the first lookup.
    mutable QHash<U32, CCodeProfileItem*> m_itemIndex;
    // A turn of ReadWaitingFacts is due.
    bool m_factsDue = false;
    // By the handle of the row that stands for them.
    QHash<U64, QList<U64>> m_aliases;
    // The file rows' names, in place while the tree lives.
    std::deque<QString> m_fileNames;
    bool m_nameRanksMade = false;
    // Names are qualified by their type in C++ programs; taken once per build.
    bool m_qualifyByType = false;
    CCodeProfileItem m_root;
};

namespace Ui {
class CodeProfileWindow;
}
class QElapsedTimer;
class QTimer;

// The Code Profile window: execution counts and coverage of the program's code. The only writer
// of the execution counters: while code profiling is in use it asks the device on a timer for the
// probe's instruction statistics (streaming trace) or for chunks of the simple trace, and counts
// what comes back. GUI thread only.
class CCodeProfileWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CCodeProfileWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CCodeProfileWindow() override;

    // The window, created with the parent (its dock) on first use.
    static CCodeProfileWindow* GetInstance(QWidget* parent = nullptr);

    // The actions of the form "CodeProfileWindow".
    QAction* actionProfileReset = nullptr;
    QAction* actionProfileToggleSymbolType = nullptr;
    QAction* actionProfileGroupBySrcFile = nullptr;
    QAction* actionProfileSetUnsetFilter = nullptr;
    QAction* actionProfileRemoveAllFilters = nullptr;
    QAction* actionProfileFileOpen = nullptr;
    QAction* actionProfileInclude = nullptr;
    QAction* actionProfileExclude = nullptr;
    QAction* actionProfileExport = nullptr;
    QAction* actionProfileShowInSource = nullptr;
    QAction* actionProfileShowInDisassembly = nullptr;
    QAction* actionProfileShowLoad = nullptr;
    QAction* actionProfileShowCoverage = nullptr;

    // A chunk of the simple trace larger than this is not counted.
    static constexpr U32 kMaxCountedChunk = 500000;
    static constexpr int kReadInterval = 100;
    static constexpr int kIdleInterval = 0x7FFFFFFE;
    static constexpr int kUpdateInterval = 200;

    CCodeProfileDataModel* GetProfileModel() const { return m_profile; }
    QAddrRanges GetCodeRanges() const;
    // Asks for a read now and every 100 ms while connected.
    virtual void StartReadTimer();
    // 0 source files, 1 functions.
    virtual void SetViewMode(int mode);
    QTimer* GetReadTimer() const { return m_readTimer; }
    U32 GetReadRequest() const { return m_readRequest; }
    U64 GetRunTime() const { return m_runTime; }
    int GetBarWidth() const { return m_barWidth; }

    // Overrides of the window base.
    void Clear() override;
    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, int value) override;
    QString GetStatusText() override;
    bool IsEmpty() override;
    bool IsActive() override;
    bool IsFlat() override;
    void ConnectSignals() override;
    void UpdateActions() override;
    FONT_INFO GetItemIconFontInfo(const QModelIndex& index) override;

    // Device events.
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceDisconnectDone() override;
    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceStepped(U32 pc) override;
    void OnDeviceReadInstStatsDone(U32 count, U32* ranges, U32 entries, U64 totalFetch, U64 totalNotExec,
                                   U8* fetchCounts, U8* notExecCounts) override;
    void OnDeviceReadInstStatsFailed(U32 count, U32* ranges) override;
    void OnDeviceReadSimpleTraceDone(U32 maximum, U32 count, U32 allRead, U32 restarted, U32* pcs) override;
    void OnDeviceReadSimpleTraceFailed(U32 maximum) override;
    void OnDeviceAboutToResume() override;
    void OnDeviceStartSimpleTraceFailed() override;

signals:
    void Initialized();

public slots:
    virtual void Init();
    virtual void ReadData(int unused);
    virtual void ReadData();
    // Clears the execution counters and the run time, then reads again.
    virtual void ClearData();
    virtual void RemoveAllFilters();
    void OnFocusChanged(bool focused) override;
    void OnVisibilityChanged(bool visible) override;
    virtual void OnRestoreTableStateTimerTO();
    void OnUpdateTimerTimeout() override;
    virtual void OnReadTimerTimeout();
    void OnContextMenuRequested(QPoint point) override;
    void OnSortIndicatorChanged(int column, Qt::SortOrder order) override;
    void OnItemClicked(QModelIndex index) override;
    void OnItemDoubleClicked(QModelIndex index) override;
    virtual void OnTabIndexChanged(int index);
    virtual void OnActionFileOpenTriggered();
    virtual void OnActionToggleSymbolTypeTriggered();
    virtual void OnActionGroupBySrcFileTriggered();
    virtual void OnActionResetTriggered();
    virtual void OnActionSetUnsetFilterTriggered();
    virtual void OnActionRemoveAllFiltersTriggered();
    virtual void OnActionExportTriggered();
    virtual void OnActionShowProfileInSrcTriggered();
    virtual void OnActionShowProfileInDATriggered();
    virtual void OnActionExcludeTriggered();
    virtual void OnActionIncludeTriggered();

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class CCodeProfileWindowTestAccess;

    // The Exclude and Include commands: the pattern from the command or asked for.
    void Filter(bool include);
    void ApplySort();
    void SetTabBarHeight();
    void MakeActions();
    // The actions the window and its view take, in their menu order.
    QList<QAction*> FormActions() const;
    // The tab bar and the tree view; null until built.
    void BuildForm();
    void BuildDeferredForm() override;

    std::unique_ptr<Ui::CodeProfileWindow> ui;
    U64 m_runTime = 0;
    int m_barWidth = 50;
    U32 m_readRequest = 0;
    QTimer* m_readTimer = nullptr;
    QTimer* m_restoreTimer = nullptr;
    QTimer* m_profileUpdateTimer = nullptr;
    std::unique_ptr<QElapsedTimer> m_runWatch;
    bool m_showInSource = false;
    bool m_showInDisassembly = false;
    CCodeProfileDataModel* m_profile = nullptr;
    // Ticks of the read timer since reads stopped bringing data: the timer stops at the fourth the
    // first time, at the third later on. The application has one window, whose count it is.
    int m_idleTicks = 0;
};
