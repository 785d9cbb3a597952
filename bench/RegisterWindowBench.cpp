// The register window's Init over the generated device description files (make_register_svd.py,
// both shapes) beside the Cortex-M3 CPU file, in the shown window (offscreen): the project's files
// loaded, the values reset, the first row expanded and the view painted once. Beside it, in the
// same run, a QStandardItemModel holding the same names in the same tree in a QTreeView, first
// row expanded and painted.
#include "device/Device.h"
#include "gui/data/RegisterWindow.h"
#include "script/Project.h"

#include "BestOf.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>

#include <cstdio>
#include <memory>

namespace {

constexpr int kRepeats = 5;
constexpr double kGoalMs = 500.0;

void CopyNames(const QAbstractItemModel* model, const QModelIndex& parent, QStandardItem* into, int* count)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        auto* name = new QStandardItem(index.data().toString());
        ++*count;
        CopyNames(model, index, name, count);
        into->appendRow({name, new QStandardItem()});
    }
}

int Run(const char* shape, const QString& cpu, const QString& device)
{
    CProject* project = CProject::Instance();
    project->ClearSvdFiles();
    CRegisterWindow* window = CRegisterWindow::GetInstance();
    // The project's list calls Init once per file added; the timed Init loads both.
    project->AddSvdFile(cpu);
    project->AddSvdFile(device);
    CRegistersDataModel* model = window->GetRegistersModel();
    const double ours = BestOf(kRepeats, [&] {
        window->Clear();
        window->Init();
        QApplication::processEvents();
    });
    const int registers = int(model->GetItemsOfKind(RI_REGISTER).size());
    const bool firstExpanded =
        model->rowCount() > 0 && window->IsItemExpanded(window->MapFromSource(model->index(0, 0)));

    // The same names in the same tree.
    int names = 0;
    auto source = std::make_unique<QStandardItemModel>(0, 2);
    CopyNames(model, QModelIndex(), source->invisibleRootItem(), &names);
    QTreeView reference;
    reference.resize(window->size());
    reference.show();
    const double standard = BestOf(kRepeats, [&] {
        auto items = std::make_unique<QStandardItemModel>(0, 2);
        int copied = 0;
        CopyNames(source.get(), QModelIndex(), items->invisibleRootItem(), &copied);
        reference.setModel(items.get());
        reference.expand(items->index(0, 0));
        QApplication::processEvents();
        reference.setModel(nullptr);
    });
    std::printf(
        "%-7s Init %8.1f ms (%d registers, %d rows, first row expanded: %s; goal under %.0f ms: %s)   "
        "QStandardItemModel %8.1f ms   ratio %.2f\n",
        shape, ours, registers, names, firstExpanded ? "yes" : "NO", kGoalMs,
        ours < kGoalMs ? "met" : "MISSED", standard, ours / standard);
    project->ClearSvdFiles();
    return registers > 0 && firstExpanded ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 4) {
        std::printf("usage: %s <Cortex-M3.svd> <arrays.svd> <flat.svd>\n", argv[0]);
        return 2;
    }
    // Init loads description files only for a known device.
    CDevice::GetInstance()->SetConfigParam(DCP_DEVICE_NAME, "Cortex-M3");
    if (CDevice::GetInstance()->GetConfigParam(DCP_DEVICE_INDEX) < 0) {
        std::printf("the probe library does not know the device Cortex-M3\n");
        return 1;
    }
    CRegisterWindow* window = CRegisterWindow::GetInstance();
    window->resize(220, 800);
    window->show();
    QApplication::processEvents();
    const QString cpu = QString::fromLocal8Bit(argv[1]);
    const int result = Run("arrays", cpu, QString::fromLocal8Bit(argv[2])) |
                       Run("flat", cpu, QString::fromLocal8Bit(argv[3]));
    delete window;
    return result;
}
