#pragma once

#include "app/Types.h"

#include <QList>
#include <QString>

#include <atomic>

// One slot of the console's output ring. The writer fills the record and sets `used` last
// (release); the drain reads `used` (acquire), copies the record and frees the slot after.
// Every member starts at zero, so a ring of them is constant-initialised: it lies in zero-filled
// storage that no start-up code touches, and a page of it is mapped only when first written.
struct ConsoleOutputRecord
{
    std::atomic<U8> used{0};
    U8 newParagraph = 0;
    U8 fixedPitch = 0;
    char text[513] = {}; // UTF-8, at most 512 bytes, zero-terminated
    U32 colour = 0;      // ARGB; 0 (transparent) stands for the console's default text colour
};

// The command console's output ring: a fixed set of records in static storage that any thread
// fills and only the GUI thread drains, so a printing thread never waits for the GUI and never
// touches a widget. A full ring drops the line and counts it.
class CConsoleLines
{
public:
    struct Line
    {
        QString text;
        U32 colour = 0; // ARGB; 0 (transparent) stands for the console's default text colour
        bool flag = false; // fixed pitch
    };

    static constexpr int kRecordCount = 512;
    static constexpr int kTextBytes = 512;

    // The writer. An empty text is dropped; a text longer than kTextBytes in UTF-8 is cut at the
    // last character that fits. The ring lock is the innermost lock of the process.
    static void Print(const QString& text, U32 colour = 0, bool flag = false);
    // Takes up to max waiting lines, oldest first. Only one thread drains.
    static QList<Line> Take(int max = kRecordCount);
    // The number of lines dropped since the last call; the count starts again at 0.
    static U32 TakeDropped();
    // Frees every slot and forgets the dropped count.
    static void Reset();

    // The UTF-8 form of a text, cut at a character boundary to at most kTextBytes.
    static QByteArray ToRecordText(const QString& text);

    // The console-ready flag: set by the console window when it is constructed; the log writer
    // prints only while it is set.
    static void SetWindowConstructed(bool constructed);
    static bool IsWindowConstructed();
};
