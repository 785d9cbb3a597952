#pragma once

// A temporary application tree with a plugin folder that the built test plugins are copied into,
// a working directory and a project directory of its own, and a recording plugin window.
#include "TestPluginState.h"

#include "app/App.h"
#include "app/ConsoleLines.h"
#include "app/ProjectPaths.h"
#include "script/Plugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

// A table that carries out the commands it is given and writes each one down.
class CFakePluginWindow : public IPluginListView
{
public:
    explicit CFakePluginWindow(U32 windowId) : m_windowId(windowId) {}

    U32 GetWindowId() const override { return m_windowId; }
    U32 GetListViewId() const override { return Plugin::FoldListViewId(&m_rows); }
    int GetRowCount() const override { return int(m_rows.size()); }
    int GetColumnCount() const override { return int(columns.size()); }
    QString GetItemText(int row, int column) const override
    {
        return row >= 0 && row < GetRowCount() ? m_rows[size_t(row)].value(column) : QString();
    }
    int FindItem(const QString& text) const override
    {
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].value(0) == text) return int(i);
        }
        return -1;
    }
    void Clear() override
    {
        commands << "Clear";
        m_rows.clear();
        columns.clear();
    }
    void Invoke(const QString& command, const QVariant& arg1, const QVariant& arg2,
                const QVariant& arg3) override
    {
        QStringList line{command};
        for (const QVariant* arg : {&arg1, &arg2, &arg3}) {
            if (arg->isValid()) line << QString("%1:%2").arg(arg->typeName(), arg->toString());
        }
        commands << line.join(' ');
        if (command == "AddColumn") columns << arg1.toString();
        if (command == "AddRow") m_rows.emplace_back(std::max<qsizetype>(columns.size(), 1));
        if (command == "SetValue" && arg1.toInt() < GetRowCount()) {
            QStringList& row = m_rows[size_t(arg1.toInt())];
            if (arg2.toInt() < row.size()) row[arg2.toInt()] = arg3.toString();
        }
    }

    QStringList commands;
    QStringList columns;

private:
    U32 m_windowId;
    std::vector<QStringList> m_rows;
};

class CFakeWindowList : public IPluginWindowList
{
public:
    IPluginListView* FindPluginWindow(U32 windowId) override
    {
        for (auto& window : windows) {
            if (window->GetWindowId() == windowId) return window.get();
        }
        return nullptr;
    }
    IPluginListView* FindPluginWindowByListView(U32 listViewId) override
    {
        for (auto& window : windows) {
            if (window->GetListViewId() == listViewId) return window.get();
        }
        return nullptr;
    }
    bool IsClosing() const override { return closing; }

    std::vector<std::unique_ptr<CFakePluginWindow>> windows;
    bool closing = false;
};

class CPluginTree
{
public:
    CPluginTree()
    {
        EXPECT_TRUE(m_tmp.isValid());
        m_base = QFileInfo(m_tmp.path()).canonicalFilePath();
        for (const char* dir : {"app/Plugins/OS", "app/Plugins/Core", "cwd", "proj"})
            EXPECT_TRUE(QDir().mkpath(Path(dir)));
        App::SetAppDir(Path("app"));
        m_savedCwd = QDir::currentPath();
        QDir::setCurrent(Path("cwd"));
        // A console window an earlier test made lives on: its flag is given back as found.
        m_consoleWasReady = CConsoleLines::IsWindowConstructed();
        CConsoleLines::SetWindowConstructed(true);
        CConsoleLines::Take();
    }
    ~CPluginTree()
    {
        Plugin::Unload(Plugin::GetPath());
        Plugin::SetWindowList(nullptr);
        CConsoleLines::SetWindowConstructed(m_consoleWasReady);
        CConsoleLines::Take();
        App::SetProjectFilePath(QString());
        QDir::setCurrent(m_savedCwd);
        App::SetAppDir(QString());
    }

    QString Path(const QString& relative) const { return m_base + QLatin1Char('/') + relative; }

    // Copies a built plugin ("complete", "no_version_export", "name_fails", "other_version",
    // "canary") to the folder below the tree; its path there.
    QString Copy(const QString& variant, const QString& folder = "app/Plugins/OS")
    {
        const QString target = Path(folder + "/rtos_" + variant + ".so");
        EXPECT_TRUE(QFile::copy(ZELVO_TEST_PLUGIN_DIR "/rtos_" + variant + ".so", target))
            << variant.toStdString();
        return target;
    }

    // Copies a built plugin to the OS plugin folder and loads it; its state export, null when it
    // did not load.
    TEST_PLUGIN_STATE* Load(const QString& variant)
    {
        const QString path = Copy(variant);
        if (!Plugin::Load(path)) {
            ADD_FAILURE() << Plugin::GetLastError().toStdString();
            return nullptr;
        }
        return StateOf(path);
    }

    // The state export of a plugin that is loaded; null when the library is not loaded.
    static TEST_PLUGIN_STATE* StateOf(const QString& path)
    {
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return nullptr;
        auto get = reinterpret_cast<TEST_PLUGIN_GET_STATE_FUNC>(dlsym(handle, "TESTPLUGIN_GetState"));
        dlclose(handle);
        return get ? get() : nullptr;
    }
    static bool IsLoaded(const QString& path)
    {
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    }

    // The texts of the log lines that reached the console since the last call.
    static QStringList TakeLog()
    {
        QStringList texts;
        for (const CConsoleLines::Line& line : CConsoleLines::Take())
            texts.append(line.text);
        return texts;
    }

private:
    QTemporaryDir m_tmp;
    QString m_base;
    QString m_savedCwd;
    bool m_consoleWasReady = false;
};
