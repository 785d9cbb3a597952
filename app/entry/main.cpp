#include "app/HugePageHeap.h"
#include "app/entry/Entry.h"

int main(int argc, char** argv)
{
    App::StartWithHugePageHeap(argv);
    return App::RunEntry(argc, argv);
}
