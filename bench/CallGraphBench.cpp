// The call graph model over programs of many functions: Build plus expanding every top-level row
// (the grandchildren each expansion builds), against the engine alone in the same run: CG_Init and
// CG_SelectRoot of every root. Two shapes: the generated 20,000 functions of many_functions.elf
// and the small cm4_o0_dw4.elf.
#include "elf/CallGraph.h"
#include "elf/ElfWrap.h"
#include "gui/runcontrol/CallGraphWindow.h"

#include "BestOf.h"

#include <QApplication>

#include <cstdio>

namespace {

constexpr int kRepeats = 5;

int RunOn(const char* name)
{
    if (ElfWrap::Open(QString(ZELVO_FIRMWARE_DIR "/") + name) != 0) {
        std::fprintf(stderr, "cannot open %s\n", name);
        return 1;
    }
    CCallGraphWindow window;
    CCallGraphDataModel* model = window.GetCallGraphModel();
    const double engine = BestOf(kRepeats, [] {
        CG_Init(ElfWrap::GetElfFile(), true);
        for (U32 f = 0; f < CG_GetFuncCnt(); ++f) {
            const CG_FUNC* record = CG_GetFunc(f);
            if (record != nullptr && record->isRoot) CG_SelectRoot(f);
        }
    });
    int rows = 0;
    const double ours = BestOf(kRepeats, [&] {
        CG_Init(ElfWrap::GetElfFile(), true);
        model->Build();
        rows = model->rowCount();
        for (CCallGraphNode* node : model->GetTopLevel()) {
            CG_SelectRoot(node->funcIdx);
            model->BuildGrandChildren(node);
        }
    });
    std::printf("%-20s %6d roots  model %8.2f ms  engine %8.2f ms  ratio %.2f (goal < 2)\n", name, rows, ours,
                engine, ours / engine);
    ElfWrap::Close();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int failed = 0;
    for (const char* name : {"many_functions.elf", "cm4_o0_dw4.elf"})
        failed += RunOn(name);
    return failed;
}
