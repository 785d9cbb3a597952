#pragma once

#include "app/AddrRange.h"
#include "app/SrcLoc.h"
#include "elf/ELF.h"
#include "gui/framework/TableModel.h"
#include "gui/framework/TextRanker.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>

#include <vector>

// One row of the functions window: a function, or one place where the compiler inlined it. An
// empty item (handle 0) is what an index without item reads as.
struct CFunctionItem
{
    QString name;      // for an instance "inlined in:  " and the caller's name
    QString className; // the enclosing type's name, or the function's own for a constructor
    CAddrRange range;  // {0, 0} without code
    CSrcLoc srcLoc;    // declaration of a function, call site of an instance
    ELF_SYM_HANDLE handle = 0;
    // Empty for an instance. A vector: items are reached by pointer, and a shared list would move
    // its items when it detaches.
    std::vector<CFunctionItem> instances;
    CFunctionItem* parent = nullptr; // the function of an instance; not owned
    U32 instCount = 0;
    int row = 0; // position in the parent's instances, or among the functions
    bool breakpointMark = false;
};

class CFunctionsWindow;

// The two-level tree behind the functions window: one top-level row per function and below it one
// row per inlined instance. Indexes carry a pointer to their item. The sort proxy recognises the
// model by its object name "FunctionsDataModel" and orders instance rows by start address.
// GUI thread only.
class CFunctionsDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        kColumnName,
        kColumnInsts,
        kColumnAddress,
        kColumnSize,
        kColumnClass,
        kColumnSource,
        kColumnCount
    };

    explicit CFunctionsDataModel(CFunctionsWindow* window);

    // Rebuilds the items from the program file's functions and refreshes the views.
    void Load();
    // The same in parts: StartLoad empties the list and takes the program's functions, each
    // LoadSome works on the list for about budgetMs (all when negative): builds items, links and
    // indexes them, ranks their names; it returns true once the list is complete and shown. A reset (a new
    // load, a clear) drops a load under way.
    void StartLoad();
    bool LoadSome(int budgetMs);
    bool IsLoading() const { return m_loading; }
    // How many of the program's functions the load under way has gone through.
    qsizetype GetLoadPosition() const { return m_pendingNext; }
    // Replaces the clock the parts are timed by (milliseconds from any start); none restores it.
    void SetClockForTest(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // True from the end of a load until the next reset.
    bool IsLoaded() const { return m_loaded; }
    // The item of one function symbol (or inlined instance); the empty item for an instance
    // without code.
    CFunctionItem BuildItem(ELF_SYM_HANDLE handle);
    // Marks every function that holds a breakpoint which is on in the device's list. Both are true
    // when a row's mark changed.
    bool UpdateBreakpointMarks();
    bool ClearBreakpointMarks();
    bool IsFlat() const;
    // The first function of the name (case-sensitive), -1 when none.
    int FindTopItemByName(const QString& name) const;
    // The first index, in depth-first order with an item before its instances, whose item has the
    // handle; invalid when none.
    QModelIndex IndexOfHandle(ELF_SYM_HANDLE handle) const;
    // The item of an index; the empty item for an index without one.
    const CFunctionItem& GetItem(const QModelIndex& index) const;
    const std::vector<CFunctionItem>& GetItems() const { return m_items; }
    // The cell text of an item, as the view shows it.
    QString GetText(const CFunctionItem& item, int column) const;
    // The item's tool tip, filled into the shared tool tip.
    QString GetToolTip(const CFunctionItem& item) const;

    void ResetModel() override;
    bool GetInlinedAddress(const QModelIndex& index, U32* address) override;
    bool GetSortRank(const QModelIndex& index, int* rank) override;

    using QObject::parent;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    static CFunctionItem* ItemOf(const QModelIndex& index);
    // BuildItem with the class of the function an instance belongs to, none for a function.
    CFunctionItem BuildItem(ELF_SYM_HANDLE handle, const QString* className);
    // The parts of a load, each true once done: building the items, pointing instances at their
    // functions with the handles indexed, ranking the names (then the list is shown).
    bool BuildSome(const std::function<bool()>& timeUp);
    bool LinkSome(const std::function<bool()>& timeUp);
    void DropLoad();
    // Gives the marked items (functions and instances) the breakpoint mark and every other item
    // none, reporting the rows whose mark changed; true when there were any.
    bool SetBreakpointMarks(const QSet<const CFunctionItem*>& marked);
    // The functions' ranks in the order of their Name column texts, with or without the class
    // names before them; made when first asked after a load.
    const std::vector<int>& NameRanks(bool prepended);

    CFunctionsWindow* m_window;
    std::vector<CFunctionItem> m_items;
    // Names and handles indexed while loading: the first match, as a walk would find it.
    QHash<QString, int> m_nameIndex;
    QHash<ELF_SYM_HANDLE, CFunctionItem*> m_handleIndex;
    std::vector<int> m_nameRanks;
    std::vector<int> m_prependedNameRanks;
    // A load under way: the functions still to build, what is built so far, the functions linked
    // so far and the names' ranking.
    enum class ELoadPhase
    {
        Build,
        Link,
        Rank,
        Show
    };
    bool m_loading = false;
    bool m_loaded = false;
    ELoadPhase m_loadPhase = ELoadPhase::Build;
    QList<ELF_SYM_HANDLE> m_pendingHandles;
    qsizetype m_pendingNext = 0;
    std::vector<CFunctionItem> m_pendingItems;
    QHash<QString, int> m_pendingNames;
    size_t m_linkNext = 0;
    QHash<ELF_SYM_HANDLE, CFunctionItem*> m_pendingHandleIndex;
    CTextRanker m_ranker;
    bool m_rankedPrepended = false;
    std::function<qint64()> m_clock;
};
