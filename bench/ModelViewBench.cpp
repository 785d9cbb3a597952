// A shown model-view window (offscreen) over a globals-like tree of 100,000 top-level rows, side
// by side with a plain QTreeView over a model holding the same rows, in one run: the time to
// install the model and lay the view out, and the walks over the visible rows and over all rows
// with the number of rows each walk returned.
#include "ModelViewDemo.h"

#include "gui/framework/TreeView.h"

#include "BestOf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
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
    return 0;
}
