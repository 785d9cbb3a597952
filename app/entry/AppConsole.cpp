#include "app/entry/AppConsole.h"

#include <cstdio>

CAppConsole* CAppConsole::GetInstance()
{
    static CAppConsole* console = new CAppConsole();
    return console;
}

void CAppConsole::Open()
{
    // Log lines are flushed one by one; unbuffered standard error matches that.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
}
