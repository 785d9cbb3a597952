#pragma once

#include "app/Types.h"

#include <array>
#include <mutex>

// The places (address and size) whose failed read was logged since the target last changed. A
// window that asks again and again for an unreadable place (the code at a PC of 0xFFFFFFFE on a
// target without a program) logs it once; a change of the target makes every place new again.
// Used by the device thread and by the GUI thread's direct reads.
class CFailedReads
{
public:
    // True for the first failure of the place since the last Forget: the caller logs it then.
    bool IsFirst(U32 address, U32 size);
    void Forget();

    // The most places remembered; beyond them the oldest is forgotten.
    static constexpr int kMaxPlaces = 64;

private:
    std::mutex m_mutex;
    std::array<U64, kMaxPlaces> m_places{};
    int m_count = 0;
    int m_next = 0; // where the next place goes once all are in use
};
