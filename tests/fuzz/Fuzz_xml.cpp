// The XML reader: the document wrapper and its searches, and a GDB server's target description
// and memory map. An include of the description is answered with the input itself, so nested
// and repeated includes are reached.
#include "FuzzSupport.h"
#include "app/XmlDoc.h"
#include "probe/gdb/GdbTargetDesc.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);

    CXmlDoc doc;
    doc.LoadData(text.data(), U32(text.size()));
    const CXmlNode all(&doc.GetDocument());
    for (const char* name : {"TarvoSettings", "feature", "reg", "memory", "Speed"}) {
        const CXmlNode node = all.GetChild(name, false);
        node.GetUIntValue(0);
        node.GetChildCount();
    }
    doc.GetRoot().GetChildCount();

    CGdbTargetDesc target;
    target.ParseTarget(text, [&text](const std::string&, std::string* included) {
        *included = text;
        return true;
    });
    target.FindRegister("pc");
    target.RegisterBlockSize();
    CGdbTargetDesc map;
    map.ParseMemoryMap(text);
    map.FindMemory(0x08000000);
    return 0;
}
