#pragma once

#include "app/Types.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>

class QTimer;
struct DEVICE_CONFIG;

// The open project: its project file (the script kept by TvScript), the program file it debugs
// and its register description files. GUI thread only.
class CProject : public QObject
{
    Q_OBJECT

public:
    static constexpr int kOpenIntervalMs = 10;

    static CProject* Instance();

    void New();
    void Open(const QString& path);
    // Sets the pending path, requests the script to close and starts the open timer.
    void RequestOpen(const QString& path);
    // Parses the lines as the project's script and runs its load function: 0, or -1 when the
    // script does not parse (TvScript holds the error; nothing runs).
    int CreateScript(const QStringList& commandLines);
    // The script line "Name (\"a\", \"b\");" of a command with text arguments, each written so
    // that the script scanner reads it back unchanged (a backslash doubled). Null when an argument
    // cannot be written: it holds a double quote or a line break.
    static QString FormatCommandLine(int id, const QStringList& args);
    // 0, or -1 when the file could not be written (nothing changes then; the reason in *reason).
    int Save(const QString& path, QString* reason = nullptr);

    QStringList BuildScriptCommands() const;
    // The command lines of a project with these settings, SVD files and program file.
    static QStringList BuildScriptCommands(const DEVICE_CONFIG& config, const QStringList& svdFiles,
                                           const QString& programFile);

    QString GetFilePath() const;
    QString GetProjectDir();
    // The probe script beside the project: "tvdebug" replaced by "tarvo" in the file name only.
    // Empty when there is no such file.
    QString GetTarvoSettingsFile() const;
    static QString GetTarvoSettingsFile(const QString& projectPath);

    void SetProgramFileTime(const QString& path);
    QString GetProgramFile() const { return m_programFile; }
    QDateTime GetProgramFileTime() const { return m_programFileTime; }
    U32 GetProgramFileId() const;
    // The key under which windows keep their state for a program file: the hash of its
    // lower-cased path. The one function for every caller, so that the key of the rows a window
    // shows and the key the main window restores with never come from two rules.
    static U32 GetProgramPathKey(const QString& path);
    // Where a raw binary program file was loaded; -1 when none is known.
    I64 GetBinLoadAddress() const { return m_binLoadAddress; }
    void SetBinLoadAddress(I64 address) { m_binLoadAddress = address; }

    void AddSvdFile(const QString& path);
    void ClearSvdFiles();
    QStringList GetSvdFiles() const { return m_svdFiles; }

    QStringList GetFileErrors() const;

    // Set by the main window while a program file's debug information opens in the background and
    // the windows take it in; commands that need the program wait for it to clear.
    void SetProgramOpening(bool opening) { m_programOpening = opening; }
    bool IsProgramOpening() const { return m_programOpening; }

    bool IsOpened() const { return m_opened; }
    bool IsModified() const { return m_modified; }
    QString GetPendingPath() const { return m_pendingPath; }
    bool IsOpenTimerActive() const;

signals:
    void ModifiedChanged(bool modified);
    void Opened(const QString& path);

public slots:
    void OnOpenTimeout();

private:
    CProject();
    void SetModified(bool modified);

    QTimer* m_openTimer = nullptr;
    bool m_opened = false;
    bool m_modified = false;
    bool m_programOpening = false;
    QString m_pendingPath;
    QStringList m_svdFiles;
    QString m_programFile;
    QDateTime m_programFileTime;
    I64 m_binLoadAddress = -1;
    // The loaded script text belongs to the previous project after New: Save then generates one.
    bool m_generateOnSave = true;
    QHash<QString, QString> m_projectDirs; // project path -> canonical directory

    friend class CProjectTestAccess;
};
