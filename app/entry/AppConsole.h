#pragma once

#include <QObject>

// The diagnostics console of debug mode. Standard output already is the process's console
// here, so opening it leaves the streams as they are.
class CAppConsole : public QObject
{
    Q_OBJECT

public:
    static CAppConsole* GetInstance();
    void Open();
    ~CAppConsole() override = default;

private:
    CAppConsole() = default;
};
