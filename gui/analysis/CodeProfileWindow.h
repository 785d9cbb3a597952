#pragma once

#include "app/AddrRange.h"
#include "app/SrcLoc.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/TableModel.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

// One node of the code profile tree: a source file, a function, an inlined subroutine or one of
// the special rows. An item with an empty name is the null item.
struct CCodeProfileItem
{
    enum Kind : U32
    {
        kKindFile = 0x11,
        kKindFunction = 0x2E,
        kKindInlined = 0x1D,
        kKindUnaccounted = 0xACCACCAC,
    };

    U64 instCount = 0;
    U64 lineCount = 0;
    U64 coveredInstCount = 0;
    U64 fetchCount = 0; // of children that are not filtered, for a file and the root
    U64 loadCount = 0;  // filtered children included
    U64 coveredLineCount = 0;
    U64 runCount = 0;
    float fetchShare = 0;
    float instCoverage = 0;
    float lineCoverage = 0;
    QAddrRanges dataRanges;
    QAddrRanges codeRanges;
    CAddrRange range;
    CSrcLoc location;
    U32 kind = 0;
    U32 fileIndex = 0;
    U64 handle = 0;
    U32 row = 0;
    QString name;
    // A vector of values: the tree is built first and only then linked by pointers, so the
    // children do not move while they are linked.
    std::vector<CCodeProfileItem> children;
    CCodeProfileItem* parent = nullptr;

    bool IsNull() const { return name.isEmpty(); }
    U32 GetKey() const;
};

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
    const CCodeProfileItem& FindItem(U32 key) const;
    const CCodeProfileItem& GetRoot() const { return m_root; }
    const CCodeProfileItem& GetItem(const QModelIndex& index) const;
    void SetViewMode(int mode) { m_viewMode = mode; }
    int GetViewMode() const { return m_viewMode; }
    int GetItemCount() const { return m_itemCount; }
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

private:
    struct CFilter
    {
        QString pattern;
        bool include = false;
    };

    void BuildTree();
    CCodeProfileItem BuildFunctionItem(U64 handle) const;
    CCodeProfileItem BuildNoFunctionItem(U32 file) const;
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
    QList<CFilter> m_filters;
    QHash<U32, CCodeProfileItem*> m_itemIndex;
    CCodeProfileItem m_root;
};

// The Code Profile window: execution counts and coverage of the program's code.
class CCodeProfileWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CCodeProfileWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CCodeProfileWindow* GetInstance(QWidget* parent = nullptr);

    CCodeProfileDataModel* GetProfileModel() const { return m_profile; }
    virtual void Init();
    // Clears the execution counters and the tree.
    virtual void ClearData();
    // Reads the counters after the interval (ms) while connected.
    virtual void StartReadTimer(int milliseconds);

public slots:
    virtual void RemoveAllFilters();
    virtual void ResetExecCounters();

private:
    CCodeProfileDataModel* m_profile = nullptr;
};
