// The register window's Init over the generated device description files (make_register_svd.py,
// both shapes) beside the Cortex-M3 CPU file, in the shown window (offscreen): the project's files
// loaded, the values reset, the first row expanded and the view painted once. Beside it, in the
// same run, the plain peer: the same two files parsed with QXmlStreamReader into a tree of names
// (CPU groups, the device's peripheral groups, peripherals, registers and fields, dim arrays
// expanded), a derived peripheral's rows copied from its base only when asked for, shown by a
// plain tree model in a QTreeView, first row expanded and painted. A QStandardItemModel filled
// eagerly with every name is printed as well, labelled as not like for like: it parses nothing.
// Each side's figures: its first run in this process (the window's from the project adding the
// device file, as a user's first load), then the best, median and worst of six runs, the first
// included. The first fill of each side is also timed in a process of its own (this program
// started again with --cold-ours or --cold-peer), where nothing an earlier run made is left to
// reuse, five times each, the sides taking turns; the goal is judged on the medians of those:
// Init within 500 ms and at most the peer's.
#include "device/Device.h"
#include "gui/data/RegisterWindow.h"
#include "script/Project.h"

#include "RunSpread.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFile>
#include <QHash>
#include <QStandardItemModel>
#include <QTreeView>
#include <QXmlStreamReader>

#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

namespace {

constexpr int kRepeats = 5;

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}
constexpr double kGoalMs = 500.0;

// One row of the plain peer's tree.
struct CNode
{
    QString name;
    CNode* parent = nullptr;
    int row = 0;
    std::vector<CNode*> children;
    // A derived peripheral's rows are its base's, copied on first use.
    const CNode* derivedFrom = nullptr;
};

// The plain peer: the description files parsed into nodes, a tree model over them.
class CPlainRegisters : public QAbstractItemModel
{
public:
    // Parses the files; false when one cannot be read.
    bool Load(const QStringList& files)
    {
        for (const QString& path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return false;
            QXmlStreamReader xml(&file);
            if (!xml.readNextStartElement()) return false;
            if (xml.name() == QLatin1String("cpu"))
                ReadCpu(xml);
            else
                ReadDevice(xml);
            if (xml.hasError()) return false;
        }
        return true;
    }
    int Count() const { return int(m_nodes.size()); }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override
    {
        const CNode* owner = parent.isValid() ? NodeOf(parent) : &m_root;
        Materialize(owner);
        if (row < 0 || size_t(row) >= owner->children.size()) return QModelIndex();
        return createIndex(row, column, owner->children[size_t(row)]);
    }
    QModelIndex parent(const QModelIndex& child) const override
    {
        const CNode* node = child.isValid() ? NodeOf(child) : nullptr;
        if (!node || node->parent == &m_root) return QModelIndex();
        return createIndex(node->parent->row, 0, node->parent);
    }
    int rowCount(const QModelIndex& parent) const override
    {
        if (parent.column() > 0) return 0;
        const CNode* node = parent.isValid() ? NodeOf(parent) : &m_root;
        if (node->derivedFrom) return int(node->derivedFrom->children.size());
        return int(node->children.size());
    }
    int columnCount(const QModelIndex&) const override { return 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || index.column() != 0) return QVariant();
        return NodeOf(index)->name;
    }

private:
    static CNode* NodeOf(const QModelIndex& index) { return static_cast<CNode*>(index.internalPointer()); }

    CNode* Add(CNode* parent, const QString& name) const
    {
        m_nodes.emplace_back();
        CNode* node = &m_nodes.back();
        node->name = name;
        node->parent = parent;
        node->row = int(parent->children.size());
        parent->children.push_back(node);
        return node;
    }
    void Copy(const CNode* from, CNode* to) const
    {
        for (const CNode* child : from->children)
            Copy(child, Add(to, child->name));
    }
    void Materialize(const CNode* node) const
    {
        if (!node->derivedFrom) return;
        CNode* self = const_cast<CNode*>(node);
        const CNode* base = node->derivedFrom;
        self->derivedFrom = nullptr;
        Copy(base, self);
    }

    // The names of an element's dim array: %s replaced by 0, 1, ... (a dim of 0 or 1 is one).
    static QStringList Expand(const QString& name, int dim)
    {
        if (dim <= 1 || !name.contains(QLatin1String("%s"))) return {name};
        QStringList names;
        for (int i = 0; i < dim; ++i)
            names.append(QString(name).replace(QLatin1String("%s"), QString::number(i)));
        return names;
    }

    // A register or field: its name and dim; its fields read into fields when given.
    void ReadItem(QXmlStreamReader& xml, QString* name, int* dim,
                  std::vector<std::pair<QString, int>>* fields)
    {
        *dim = 1;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("name")) {
                *name = xml.readElementText();
            } else if (xml.name() == QLatin1String("dim")) {
                *dim = xml.readElementText().toInt();
            } else if (fields && xml.name() == QLatin1String("fields")) {
                while (xml.readNextStartElement()) {
                    QString field;
                    int fieldDim = 1;
                    ReadItem(xml, &field, &fieldDim, nullptr);
                    fields->emplace_back(field, fieldDim);
                }
            } else {
                xml.skipCurrentElement();
            }
        }
    }
    void ReadRegisters(QXmlStreamReader& xml, CNode* parent)
    {
        while (xml.readNextStartElement()) {
            QString name;
            int dim = 1;
            std::vector<std::pair<QString, int>> fields;
            ReadItem(xml, &name, &dim, &fields);
            for (const QString& reg : Expand(name, dim)) {
                CNode* node = Add(parent, reg);
                for (const auto& [field, fieldDim] : fields)
                    for (const QString& f : Expand(field, fieldDim))
                        Add(node, f);
            }
        }
    }
    void ReadCpu(QXmlStreamReader& xml)
    {
        while (xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("groups")) {
                xml.skipCurrentElement();
                continue;
            }
            while (xml.readNextStartElement()) {
                CNode* group = nullptr;
                while (xml.readNextStartElement()) {
                    if (xml.name() == QLatin1String("name"))
                        group = Add(&m_root, xml.readElementText());
                    else if (xml.name() == QLatin1String("registers") && group)
                        ReadRegisters(xml, group);
                    else
                        xml.skipCurrentElement();
                }
            }
        }
    }
    void ReadDevice(QXmlStreamReader& xml)
    {
        CNode* device = nullptr;
        QHash<QString, CNode*> groups;
        QHash<QString, CNode*> peripherals;
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("name")) {
                device = Add(&m_root, xml.readElementText());
            } else if (xml.name() == QLatin1String("peripherals") && device) {
                while (xml.readNextStartElement()) {
                    const QString base = xml.attributes().value(QLatin1String("derivedFrom")).toString();
                    QString name;
                    QString groupName;
                    CNode holder; // the registers until the group is known
                    while (xml.readNextStartElement()) {
                        if (xml.name() == QLatin1String("name"))
                            name = xml.readElementText();
                        else if (xml.name() == QLatin1String("groupName"))
                            groupName = xml.readElementText();
                        else if (xml.name() == QLatin1String("registers"))
                            ReadRegisters(xml, &holder);
                        else
                            xml.skipCurrentElement();
                    }
                    CNode*& group = groups[groupName];
                    if (!group) group = Add(device, groupName);
                    CNode* peripheral = Add(group, name);
                    for (CNode* reg : holder.children) {
                        reg->parent = peripheral;
                        peripheral->children.push_back(reg);
                    }
                    if (!base.isEmpty()) peripheral->derivedFrom = peripherals.value(base);
                    peripherals.insert(name, peripheral);
                }
            } else {
                xml.skipCurrentElement();
            }
        }
    }

    mutable CNode m_root;
    mutable std::deque<CNode> m_nodes;
};

int CountRows(const QAbstractItemModel* model, const QModelIndex& parent)
{
    int count = 0;
    for (int row = 0; row < model->rowCount(parent); ++row)
        count += 1 + CountRows(model, model->index(row, 0, parent));
    return count;
}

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

// The plain peer's run: parse, model, view, first row expanded, painted. False when a file could
// not be read.
bool PeerRun(QTreeView* view, const QString& cpu, const QString& device, int* made)
{
    auto rows = std::make_unique<CPlainRegisters>();
    const bool parsed = rows->Load({cpu, device});
    view->setModel(rows.get());
    view->expand(rows->index(0, 0, QModelIndex()));
    QApplication::processEvents();
    view->setModel(nullptr);
    *made = rows->Count();
    return parsed;
}

// The window shown with the CPU file loaded, as the project's first file leaves it.
CRegisterWindow* ShowWindow(const QString& cpu)
{
    CRegisterWindow* window = CRegisterWindow::GetInstance();
    window->resize(220, 800);
    window->show();
    QApplication::processEvents();
    CProject::Instance()->ClearSvdFiles();
    CProject::Instance()->AddSvdFile(cpu);
    QApplication::processEvents();
    return window;
}

// The first fill of one side in this fresh process, printed for the parent.
int ColdSide(bool ours, const QString& cpu, const QString& device)
{
    if (ours) {
        ShowWindow(cpu);
        PrintColdRun(TimeOnce([&] {
            CProject::Instance()->AddSvdFile(device);
            QApplication::processEvents();
        }));
        return 0;
    }
    QTreeView view;
    view.resize(220, 800);
    view.show();
    QApplication::processEvents();
    int made = 0;
    bool parsed = true;
    PrintColdRun(TimeOnce([&] { parsed = PeerRun(&view, cpu, device, &made); }));
    return parsed ? 0 : 1;
}

int Run(const char* shape, const QString& cpu, const QString& device)
{
    CProject* project = CProject::Instance();
    CRegisterWindow* window = ShowWindow(cpu);
    // The project's list calls Init once per file added: the device file's is the first Init
    // that loads it, timed by itself; then Inits of both files.
    std::vector<RUN_MS> runs;
    runs.push_back(TimeOnce([&] {
        project->AddSvdFile(device);
        QApplication::processEvents();
    }));
    for (int i = 0; i < kRepeats; ++i) {
        runs.push_back(TimeOnce([&] {
            window->Clear();
            window->Init();
            QApplication::processEvents();
        }));
    }
    const RUN_SPREAD ours = SpreadOf(runs);
    CRegistersDataModel* model = window->GetRegistersModel();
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
    runs.clear();
    for (int i = 0; i <= kRepeats; ++i) {
        runs.push_back(TimeOnce([&] {
            auto items = std::make_unique<QStandardItemModel>(0, 2);
            int copied = 0;
            CopyNames(source.get(), QModelIndex(), items->invisibleRootItem(), &copied);
            reference.setModel(items.get());
            reference.expand(items->index(0, 0));
            QApplication::processEvents();
            reference.setModel(nullptr);
        }));
    }
    const RUN_SPREAD standard = SpreadOf(runs);
    QTreeView plainView;
    plainView.resize(window->size());
    plainView.show();
    int plainRows = 0;
    bool parsed = true;
    runs.clear();
    for (int i = 0; i <= kRepeats; ++i)
        runs.push_back(TimeOnce([&] { parsed = PeerRun(&plainView, cpu, device, &plainRows) && parsed; }));
    const RUN_SPREAD plain = SpreadOf(runs);
    CPlainRegisters whole;
    parsed = whole.Load({cpu, device}) && parsed;
    const int plainAll = CountRows(&whole, QModelIndex());
    // Each side's first fill in a process of its own, the two sides taking turns so that the load
    // falls on both alike.
    std::vector<RUN_MS> oursColdRuns, plainColdRuns;
    bool coldFailed = false;
    for (int i = 0; i < kRepeats; ++i) {
        oursColdRuns.push_back(ColdRun({QStringLiteral("--cold-ours"), cpu, device}));
        plainColdRuns.push_back(ColdRun({QStringLiteral("--cold-peer"), cpu, device}));
        coldFailed = coldFailed || oursColdRuns.back().wall < 0 || plainColdRuns.back().wall < 0;
    }
    const RUN_SPREAD oursCold = SpreadOf(oursColdRuns);
    const RUN_SPREAD plainCold = SpreadOf(plainColdRuns);
    const bool met = !coldFailed && oursCold.median < kGoalMs && oursCold.median <= plainCold.median;

    std::printf("%s (%d registers, %d rows, first row expanded: %s; plain peer %d rows, %d made)\n", shape,
                registers, names, firstExpanded ? "yes" : "NO", plainAll, plainRows);
    std::printf("  Init:        ");
    PrintSpread(ours);
    std::printf("\n  plain peer:  ");
    PrintSpread(plain);
    std::printf("   ratio of medians %.2f\n", ours.median / plain.median);
    std::printf("  first fills, each in a fresh process (%d each, taking turns):\n    Init:       ",
                kRepeats);
    PrintSpread(oursCold);
    std::printf("\n    plain peer: ");
    PrintSpread(plainCold);
    std::printf(
        "\n    ratio of medians %.2f (CPU %.2f); goal: median under %.0f ms and at most the peer's: %s\n",
        oursCold.median / plainCold.median, oursCold.medianCpu / plainCold.medianCpu, kGoalMs,
        met ? "met" : "MISSED");
    std::printf("  not like for like, without the parse: QStandardItemModel of every name ");
    PrintSpread(standard);
    std::printf("   ratio of medians %.2f\n", ours.median / standard.median);
    std::fflush(stdout);
    if (!parsed) std::printf("the plain peer could not read the files\n");
    project->ClearSvdFiles();
    return registers > 0 && firstExpanded && parsed && !coldFailed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(&Quiet);
    const bool cold =
        argc == 4 && (qstrcmp(argv[1], "--cold-ours") == 0 || qstrcmp(argv[1], "--cold-peer") == 0);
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
    if (cold) {
        const int result = ColdSide(qstrcmp(argv[1], "--cold-ours") == 0, QString::fromLocal8Bit(argv[2]),
                                    QString::fromLocal8Bit(argv[3]));
        delete CRegisterWindow::GetInstance();
        return result;
    }
    const QString cpu = QString::fromLocal8Bit(argv[1]);
    const int result = Run("arrays", cpu, QString::fromLocal8Bit(argv[2])) |
                       Run("flat", cpu, QString::fromLocal8Bit(argv[3]));
    delete CRegisterWindow::GetInstance();
    return result;
}
