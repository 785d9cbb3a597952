// A shown model-view window (offscreen) over a globals-like tree of 100,000 top-level rows, side
// by side with a plain QTreeView over a model holding the same rows, in one run: the time to
// install the model and lay the view out, and the walks over the visible rows and over all rows
// with the number of rows each walk returned. Then a register-like window over a 100,000-row
// list beside a plain QTreeView and a plain QSortFilterProxyModel over the same rows: a halt that
// changes every seventh value, from the listener call through the refresh pass and one repaint of
// the viewport, with the rows read; and sorting by the value column and by the name column.
// Last, on the 100,000-row tree: fitting every column beside QTreeView::resizeColumnToContents,
// one keystroke of the incremental search beside QAbstractItemModel::match, and a save plus
// restore of the view state beside a plain walk that records and re-expands the open rows; each
// is flagged when it holds the GUI thread for more than 250 ms.
#include "ModelViewDemo.h"

#include "gui/framework/SortFilter.h"
#include "gui/framework/TreeView.h"

#include "BestOf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <functional>

namespace {

constexpr int kRows = 100000;
constexpr int kRepeats = 5;

double Best(const std::function<void()>& run)
{
    return BestOf(kRepeats, run);
}

void Report(const char* what, double ours, double plain, qsizetype ourRows, qsizetype plainRows)
{
    std::printf("%-34s window %9.3f ms   plain QTreeView %9.3f ms   rows %lld / %lld\n", what, ours, plain,
                static_cast<long long>(ourRows), static_cast<long long>(plainRows));
}

// The plain view's walks, as an application without the window would write them.
QList<QModelIndex> PlainVisibleRows(QTreeView* view)
{
    QList<QModelIndex> rows;
    const QRect area = view->viewport()->rect();
    for (QModelIndex index = view->indexAt(QPoint(0, 0));
         index.isValid() && view->visualRect(index).intersects(area); index = view->indexBelow(index))
        rows.append(index);
    return rows;
}

QList<QModelIndex> PlainAllRows(QTreeView* view)
{
    QList<QModelIndex> rows;
    for (QModelIndex index = view->model()->index(0, 0); index.isValid(); index = view->indexBelow(index))
        rows.append(index);
    return rows;
}

// Names and values as an application without the window keeps them: display texts and the value
// as role 33.
class CPlainValueModel : public QAbstractTableModel
{
public:
    explicit CPlainValueModel(QStringList names)
        : m_names(std::move(names)), m_values(size_t(m_names.size()), -1)
    {
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_names.size());
    }
    int columnCount(const QModelIndex& = QModelIndex()) const override { return 2; }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        const qint64 value = m_values[size_t(index.row())];
        if (role == Qt::UserRole + 1) return value;
        if (role != Qt::DisplayRole) return QVariant();
        if (index.column() == 0) return m_names[index.row()];
        return value < 0 ? QString() : QStringLiteral("0x%1").arg(U32(value), 8, 16, QLatin1Char('0'));
    }
    // Stores a value read from the target and reports the row when it changed.
    void Set(int row, U32 value)
    {
        if (m_values[size_t(row)] == qint64(value)) return;
        m_values[size_t(row)] = value;
        emit dataChanged(index(row, 0), index(row, 1));
    }
    void ResetValues(const std::vector<U32>& values)
    {
        beginResetModel();
        for (size_t row = 0; row < values.size(); ++row)
            m_values[row] = values[row];
        endResetModel();
    }

private:
    QStringList m_names;
    std::vector<qint64> m_values;
};

// The fastest of a few runs of the timed part, each after its preparation, in milliseconds.
double BestAfter(const std::function<void()>& prepare, const std::function<void()>& run)
{
    double best = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        run();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

void ReportPair(const char* what, double ours, const char* plainName, double plain)
{
    std::printf("%-34s window %9.3f ms   %s %9.3f ms   ratio %.2f\n", what, ours, plainName, plain,
                plain > 0 ? ours / plain : 0.0);
}

// Every row of the tree model in depth-first order, as a plain application walks them.
void WalkModel(const QAbstractItemModel* model, const QModelIndex& parent,
               const std::function<void(const QModelIndex&)>& visit)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        visit(index);
        if (model->hasChildren(index)) WalkModel(model, index, visit);
    }
}

void ReportGoal(const char* what, double ours, const char* plainName, double plain)
{
    ReportPair(what, ours, plainName, plain);
    if (ours > 250.0) std::printf("%-34s over the 250 ms goal\n", "");
}

void FitFindAndViewState(CDemoModelViewWindow& window, QTreeView& plain)
{
    const double fitOurs = Best([&] { window.AutoSizeColumns(true); });
    const double fitPlain = Best([&] {
        for (int column = 0; column < plain.model()->columnCount(); ++column)
            plain.resizeColumnToContents(column);
    });
    ReportGoal("fit all columns", fitOurs, "resizeColumnToContents", fitPlain);

    // The last row's name, typed as the last letter of a search.
    const QString name = QStringLiteral("config_%1").arg(kRows - 1, 5, 10, QLatin1Char('0'));
    QAbstractItemModel* shown = window.GetView()->model();
    QModelIndex found;
    const double findOurs = Best([&] {
        window.SetCurrentIndex(shown->index(0, 0));
        window.OnFindItemDialogTextChanged(name);
        found = window.GetCurrentIndex(0);
    });
    QModelIndexList matches;
    const double findPlain = Best([&] {
        matches = plain.model()->match(plain.model()->index(0, 0), Qt::DisplayRole, name, 1,
                                       Qt::MatchContains | Qt::MatchRecursive);
    });
    ReportGoal("find keystroke", findOurs, "QAbstractItemModel::match", findPlain);
    std::printf("%-34s found %s and %s\n", "", qPrintable(found.data().toString()),
                qPrintable(matches.value(0).data().toString()));

    const double stateOurs = Best([&] {
        window.SaveViewState(1);
        window.RestoreViewState(1, 0);
    });
    const double statePlain = Best([&] {
        QList<QPersistentModelIndex> open;
        WalkModel(plain.model(), QModelIndex(), [&](const QModelIndex& index) {
            if (plain.isExpanded(index)) open.append(index);
        });
        for (const QPersistentModelIndex& index : open)
            plain.expand(index);
    });
    ReportGoal("save and restore view state", stateOurs, "walk and re-expand", statePlain);
}

void RefreshAndSort()
{
    static const char* const words[] = {"uart", "timer", "buffer", "state", "config", "counter", "flags"};
    QStringList names;
    for (int row = 0; row < kRows; ++row)
        names.append(QStringLiteral("%1_%2").arg(QLatin1String(words[row % 7])).arg(row));
    std::vector<U32> target(kRows);
    for (int row = 0; row < kRows; ++row)
        target[size_t(row)] = U32(row);

    CDemoValueWindow window(nullptr, QStringLiteral("Registers"), names, [&target](int row, U32* value) {
        *value = target[size_t(row)];
        return 0;
    });
    window.resize(600, 400);
    window.show();
    CPlainValueModel plainValues(names);
    QSortFilterProxyModel plainProxy;
    plainProxy.setSourceModel(&plainValues);
    QTreeView plain;
    plain.setUniformRowHeights(true);
    plain.setModel(&plainProxy);
    plain.resize(600, 400);
    plain.show();
    QCoreApplication::processEvents();
    CDemoValueModel* values = window.values;

    // A halt as the device delivers it; the pass runs at once instead of 10 ms later.
    const auto halt = [&] {
        window.OnDeviceHaltDone(0, HALT_REASON_PLAIN);
        window.GetUpdateTimer()->stop();
        window.UpdateItems();
        window.GetView()->viewport()->repaint();
    };
    const auto plainHalt = [&] {
        for (const QModelIndex& index : PlainVisibleRows(&plain)) {
            const int row = plainProxy.mapToSource(index).row();
            plainValues.Set(row, target[size_t(row)]);
        }
        plain.viewport()->repaint();
    };
    halt();
    plainHalt();
    // Every seventh row in the order shown (the view sorts by name).
    std::vector<int> seventh;
    auto* shownModel = window.GetView()->model();
    for (int row = 0; row < kRows; row += 7)
        seventh.push_back(window.MapToSource(shownModel->index(row, 0)).row());
    const auto changeEverySeventh = [&] {
        for (const int row : seventh)
            target[size_t(row)] += 1;
        values->rowsRead.clear();
        values->updateItemCalls = 0;
    };
    const double haltOurs = BestAfter(changeEverySeventh, halt);
    const int updateItemCalls = values->updateItemCalls;
    const QList<QModelIndex> onScreen = window.GetVisibleRows(0);
    QSet<int> shown;
    int changed = 0;
    for (const QModelIndex& index : onScreen) {
        shown.insert(index.row());
        changed += window.GetItemChangeLevel(index) == 1 ? 1 : 0;
    }
    const qsizetype offScreenReads = (values->rowsRead - shown).size();
    const double haltPlain = BestAfter(changeEverySeventh, plainHalt);
    ReportPair("halt: refresh pass and repaint", haltOurs, "plain QTreeView", haltPlain);
    std::printf("%-34s UpdateItem %d of %lld rows on screen, %d at level 1, rows read off screen %lld\n", "",
                updateItemCalls, static_cast<long long>(onScreen.size()), changed,
                static_cast<long long>(offScreenReads));

    // Sorting: random values, ascending then descending each run.
    std::vector<U32> random(kRows);
    U32 seed = 12345;
    for (U32& value : random) {
        seed = seed * 1664525u + 1013904223u;
        value = seed >> 8;
    }
    values->ResetValues(random);
    plainValues.ResetValues(random);
    values->recordReads = false;
    auto* proxy = qobject_cast<CSortFilter*>(window.GetView()->model());
    const auto sortBoth = [](QSortFilterProxyModel* model, int column) {
        model->sort(column, Qt::AscendingOrder);
        model->sort(column, Qt::DescendingOrder);
    };
    plainProxy.setSortCaseSensitivity(Qt::CaseInsensitive);
    const auto nothing = [] {};
    const double valueOurs = BestAfter(nothing, [&] { sortBoth(proxy, 1); });
    plainProxy.setSortRole(Qt::UserRole + 1);
    const double valuePlain = BestAfter(nothing, [&] { sortBoth(&plainProxy, 1); });
    ReportPair("sort by value (both orders)", valueOurs, "QSortFilterProxyModel", valuePlain);
    std::printf("%-34s largest value first: %s and %s\n", "",
                qPrintable(proxy->index(0, 1).data().toString()),
                qPrintable(plainProxy.index(0, 1).data().toString()));
    const double nameOurs = BestAfter(nothing, [&] { sortBoth(proxy, 0); });
    plainProxy.setSortRole(Qt::DisplayRole);
    const double namePlain = BestAfter(nothing, [&] { sortBoth(&plainProxy, 0); });
    ReportPair("sort by name (both orders)", nameOurs, "QSortFilterProxyModel", namePlain);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<DemoVariable> variables = MakeDemoVariables(kRows);

    CDemoModelViewWindow window(nullptr, QStringLiteral("Globals"), false);
    window.resize(600, 400);
    window.show();
    QTreeView plain;
    CDemoTreeModel plainModel(nullptr);
    plain.setModel(&plainModel);
    plain.resize(600, 400);
    plain.show();
    QCoreApplication::processEvents();

    const double installOurs = Best([&] {
        window.tree->SetVariables(variables);
        window.GetView()->doItemsLayout();
    });
    const double installPlain = Best([&] {
        plainModel.SetVariables(variables);
        plain.doItemsLayout();
    });
    Report("install model and lay out", installOurs, installPlain, window.GetRowCount(true),
           plainModel.rowCount());

    // Both views scrolled into the middle, a few rows expanded above the viewport.
    auto* tree = qobject_cast<QTreeView*>(window.GetView());
    for (int row = 0; row < 30; ++row) {
        tree->expand(tree->model()->index(row, 0));
        plain.expand(plain.model()->index(row, 0));
    }
    tree->verticalScrollBar()->setValue(kRows / 2);
    plain.verticalScrollBar()->setValue(kRows / 2);
    QCoreApplication::processEvents();

    QList<QModelIndex> ours;
    QList<QModelIndex> theirs;
    const double visibleOurs = Best([&] { ours = window.GetVisibleRows(0); });
    const double visiblePlain = Best([&] { theirs = PlainVisibleRows(&plain); });
    Report("visible rows", visibleOurs, visiblePlain, ours.size(), theirs.size());

    const double allOurs = Best([&] { ours = window.GetAllRows(0, true); });
    const double allPlain = Best([&] { theirs = PlainAllRows(&plain); });
    Report("all rows (to the source model)", allOurs, allPlain, ours.size(), theirs.size());

    FitFindAndViewState(window, plain);

    RefreshAndSort();
    return 0;
}
