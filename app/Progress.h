#pragma once

#include <QString>

// Progress of long file operations. The status bar registers itself at start-up; until then the
// calls do nothing.
namespace App {

struct ProgressSink
{
    void (*setMessage)(const QString& text) = nullptr;
    void (*start)(int minimum, int maximum) = nullptr;
    void (*setValue)(int value) = nullptr;
    void (*end)() = nullptr;
};

void SetProgressSink(const ProgressSink& sink);
void ProgressMessage(const QString& text);
void ProgressStart(int minimum, int maximum);
void ProgressValue(int value);
void ProgressEnd();

} // namespace App
