// The register description readers: the input read as a device description file and as a CPU
// register description file into one model, then as a device file again, so that its derived
// peripherals and groups meet the tables the first reading left.
#include "FuzzSupport.h"
#include "gui/data/RegistersDataModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::Init();
    const QString path = Fuzz::WriteInput("input.svd", data, size);
    CRegistersDataModel model(nullptr);
    model.ParseDeviceSvd(path);
    model.ParseCpuRegFile(path, false);
    model.ParseDeviceSvd(path);
    model.ParseCpuRegFile(path, true);
    return 0;
}
