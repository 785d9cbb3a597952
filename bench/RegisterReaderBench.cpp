// The register description reader over generated device description files of about 200
// peripherals, 5,000 registers and 40,000 fields (make_register_svd.py, two shapes: one of derived
// peripherals and arrays, one written out in full), against a plain reference in the same run: the
// same file read, parsed by rapidxml and walked, counting the elements. Prints the best times,
// their ratio (goal: within 4 times) and the peak memory after each.
#include "gui/data/RegistersDataModel.h"

#include "BestOf.h"

#include <QCoreApplication>
#include <QFile>

#include <rapidxml/rapidxml.hpp>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kRepeats = 5;

// Peak resident memory of the process so far, in MiB.
double PeakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

U64 CountElements(const rapidxml::xml_node<>* node)
{
    U64 count = 0;
    for (const rapidxml::xml_node<>* child = node->first_node(); child; child = child->next_sibling()) {
        if (child->type() == rapidxml::node_element) count += 1 + CountElements(child);
    }
    return count;
}

U64 PlainWalk(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    QByteArray text = file.readAll();
    rapidxml::xml_document<> doc;
    doc.parse<rapidxml::parse_default>(text.data());
    return CountElements(&doc);
}

U64 CountItems(const QList<RegItem*>& items)
{
    U64 count = 0;
    for (const RegItem* item : items)
        count += RegItem::CountItems(item);
    return count;
}

int Run(const char* shape, const QString& path)
{
    U64 elements = 0;
    const double plain = BestOf(kRepeats, [&] { elements = PlainWalk(path); });
    const double plainPeak = PeakMiB();
    CRegistersDataModel model(nullptr);
    U64 items = 0, registers = 0;
    const double ours = BestOf(kRepeats, [&] {
        model.ClearTree();
        model.ParseDeviceSvd(path);
        items = CountItems(model.GetTopLevelItems());
        registers = U64(model.GetItemsOfKind(RI_REGISTER).size());
    });
    const double oursPeak = PeakMiB();
    if (elements == 0 || registers == 0) {
        std::printf("%s: could not read %s\n", shape, qPrintable(path));
        return 1;
    }
    std::printf(
        "%-7s rapidxml walk %8.2f ms (%llu elements, peak %.1f MiB)   reader %8.2f ms (%llu items, %llu "
        "registers, peak %.1f MiB)   ratio %.2f\n",
        shape, plain, static_cast<unsigned long long>(elements), plainPeak, ours,
        static_cast<unsigned long long>(items), static_cast<unsigned long long>(registers), oursPeak,
        ours / plain);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::printf("usage: %s <arrays.svd> <flat.svd>  (files written by make_register_svd.py)\n", argv[0]);
        return 2;
    }
    return Run("arrays", QString::fromLocal8Bit(argv[1])) | Run("flat", QString::fromLocal8Bit(argv[2]));
}
