// The functions window over a generated program of 20,000 functions (tests/firmware/
// many_functions.elf, or the program named as the first argument, such as a C++ one whose names
// are demangled): with the program open and the instruction cache filled, Init to the view's
// rows sorted by Name (offscreen). Beside it, in the same run, a QStandardItemModel holding the
// same six texts per row under a QSortFilterProxyModel in a QTreeView, sorted by its first column.
#include "device/ICACHE.h"
#include "elf/ElfWrap.h"
#include "gui/source/FunctionsDataModel.h"
#include "gui/source/FunctionsWindow.h"

#include "BestOf.h"

#include <QApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeView>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kRepeats = 5;
constexpr double kGoalMs = 100.0;

// Whether the view's top-level rows read in ascending order of their first column.
bool SortedByName(const QAbstractItemModel* model)
{
    for (int row = 1; row < model->rowCount(); ++row) {
        if (model->index(row - 1, 0)
                .data()
                .toString()
                .compare(model->index(row, 0).data().toString(), Qt::CaseInsensitive) > 0)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString program =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ZELVO_FIRMWARE_DIR "/many_functions.elf");
    if (ElfWrap::Open(program) != 0) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(program));
        return 1;
    }
    ICACHE_Init();

    CFunctionsWindow window;
    window.resize(220, 800);
    window.show();
    QApplication::processEvents();
    // A first build fills the symbol wrapper's name and range caches, as any window would.
    window.Init();
    // Up to the view laid out and painted once.
    const double ours = BestOf(kRepeats, [&] {
        window.Clear();
        window.Init();
        QApplication::processEvents();
    });
    CFunctionsDataModel* functions = window.GetFunctionsModel();
    const double load = BestOf(kRepeats, [&] { functions->Load(); });
    window.Init();
    const QAbstractItemModel* view = window.GetView()->model();
    const CFunctionsDataModel* model = window.GetFunctionsModel();
    int instances = 0;
    for (const CFunctionItem& item : model->GetItems())
        instances += int(item.instances.size());
    const bool oursSorted = SortedByName(view) && view->rowCount() == model->rowCount();

    // The same texts, taken from the model once.
    std::vector<std::array<QString, CFunctionsDataModel::kColumnCount>> texts;
    texts.reserve(model->GetItems().size());
    for (const CFunctionItem& item : model->GetItems()) {
        std::array<QString, CFunctionsDataModel::kColumnCount> row;
        for (int column = 0; column < CFunctionsDataModel::kColumnCount; ++column)
            row[size_t(column)] = model->GetText(item, column);
        texts.push_back(row);
    }
    QTreeView reference;
    reference.resize(220, 800);
    reference.setSortingEnabled(true);
    reference.show();
    bool referenceSorted = false;
    const double standard = BestOf(kRepeats, [&] {
        auto items = std::make_unique<QStandardItemModel>(0, CFunctionsDataModel::kColumnCount);
        auto proxy = std::make_unique<QSortFilterProxyModel>();
        for (const auto& row : texts) {
            QList<QStandardItem*> cells;
            for (const QString& text : row)
                cells.append(new QStandardItem(text));
            items->appendRow(cells);
        }
        proxy->setSourceModel(items.get());
        proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
        reference.setModel(proxy.get());
        reference.sortByColumn(0, Qt::AscendingOrder);
        QApplication::processEvents();
        referenceSorted = SortedByName(proxy.get());
        reference.setModel(nullptr);
    });

    std::printf("functions window over %d functions and %d inlined instances (best of %d)\n",
                model->rowCount(), instances, kRepeats);
    std::printf("  Init to rows sorted by Name: %8.1f ms  (sorted: %s; goal under %.0f ms: %s)\n", ours,
                oursSorted ? "yes" : "NO", kGoalMs, ours < kGoalMs ? "met" : "MISSED");
    std::printf("    of which the model's Load: %8.1f ms\n", load);
    std::printf("  QStandardItemModel + QSortFilterProxyModel: %8.1f ms  (sorted: %s)\n", standard,
                referenceSorted ? "yes" : "NO");
    std::printf("  ratio ours / reference: %.2f\n", ours / standard);
    ElfWrap::Close();
    return oursSorted && referenceSorted ? 0 : 1;
}
