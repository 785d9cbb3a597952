#pragma once

#include "files/FileWriter.h"

#include <functional>
#include <utility>

// Makes the file writer fail at one stage with an errno value for the life of the object. With an
// action, the action runs at that stage instead and the system gives the answer (a directory that
// vanishes before the rename). One at a time.
class CScopedWriteFault
{
public:
    CScopedWriteFault(TvFile::FileWriteStage stage, int error, std::function<void()> action = {})
    {
        Stage() = stage;
        Error() = error;
        Action() = std::move(action);
        Hits() = 0;
        TvFile::SetFileWriteHook(&Hook);
    }
    ~CScopedWriteFault()
    {
        TvFile::SetFileWriteHook(nullptr);
        Action() = nullptr;
    }
    CScopedWriteFault(const CScopedWriteFault&) = delete;
    CScopedWriteFault& operator=(const CScopedWriteFault&) = delete;

    // How often the stage was reached.
    static int& Hits()
    {
        static int hits = 0;
        return hits;
    }

private:
    static int Hook(TvFile::FileWriteStage stage)
    {
        if (stage != Stage()) return 0;
        ++Hits();
        if (Action()) {
            Action()();
            return 0;
        }
        return Error();
    }
    static TvFile::FileWriteStage& Stage()
    {
        static TvFile::FileWriteStage stage = TvFile::FileWriteStage::Write;
        return stage;
    }
    static int& Error()
    {
        static int error = 0;
        return error;
    }
    static std::function<void()>& Action()
    {
        static std::function<void()> action;
        return action;
    }
};
