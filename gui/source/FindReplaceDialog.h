#pragma once

#include "gui/framework/Dialog.h"

#include <QPoint>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;
class CFindAllRun;
class CFindResultsWindow;

// The modeless text search over the source files of a scope: the current document, the documents
// open in the source window or every source file of the program. Files are searched as read from
// disk, in a private document. Find Next steps from match to match across the scope's files and
// emits MatchFound; Find All writes every matching line into the find results window, the files
// read and matched on a worker thread while this thread appends the results in list order, and
// closes the dialog. GUI thread only, apart from that worker.
class CFindReplaceDialog : public CDialog
{
    Q_OBJECT

public:
    // Look-in indexes, the items of the look-in combo box.
    enum LookIn
    {
        LOOK_IN_CURRENT_DOCUMENT = 0,
        LOOK_IN_OPEN_DOCUMENTS = 1,
        LOOK_IN_PROJECT = 2
    };
    // Files read ahead of the appending thread at most, and files appended per turn of the loop.
    static constexpr int kMaxQueuedFiles = 64;
    static constexpr int kFilesPerTick = 16;

    explicit CFindReplaceDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CFindReplaceDialog() override;

    // The next occurrence of the word in the text, plain and case-sensitive, from the start of the
    // word after the position (x column, y line, both 0-based), wrapping once to the start of the
    // text. Returns the match's length and moves the position to its start; 0 when there is none.
    static int FindInText(const QString& text, QPoint& position, const QString& word);
    // A Unix wildcard as a regular expression: "*" any sequence, "?" one character, "[...]" one
    // character of a set ("[!...]" or "[^...]" of its complement), a backslash takes the next
    // character literally; not anchored, "/" is an ordinary character. An unclosed "[" is literal.
    static QString WildcardToRegExp(const QString& wildcard);

    // The search pattern of the find-what text and the options.
    QRegularExpression BuildRegExp() const;

    void SetDocuments(const QString& path);
    void SetOpenDocuments(const QStringList& paths) { m_openDocuments = paths; }
    // Duplicates are dropped.
    void SetProjectFiles(const QStringList& paths);
    void SetFindWhatText(const QString& text);
    void SetLookIn(int index);
    void RestoreControls();
    void ToggleOptionFrames();
    // True when a match was found (and MatchFound emitted).
    bool FindNext();
    // Starts the search; the dialog closes itself when it ends.
    void FindAll();
    bool IsFindAllRunning() const { return m_findAll != nullptr; }

    QStringList GetScopeFiles() const;
    const QStringList& GetHistory() const { return m_history; }
    QString GetFindWhatText() const { return m_findWhat; }
    int GetLookIn() const { return m_lookIn; }
    bool IsRestartPending() const { return m_restart; }
    QTimer* GetSizeUpdateTimer() const { return m_sizeUpdateTimer; }

    // The form.
    QTabWidget* tabWidget = nullptr;
    QComboBox* comboBoxFindWhat = nullptr;
    QComboBox* comboBoxLookIn = nullptr;
    QLabel* buttonFindOptions = nullptr;
    QFrame* frameFindOptions = nullptr;
    QCheckBox* checkBoxMatchCase = nullptr;
    QCheckBox* checkBoxMatchWholeWord = nullptr;
    QCheckBox* checkBoxUseRegexp = nullptr;
    QLabel* buttonResultOptions = nullptr;
    QFrame* frameResultOptions = nullptr;
    QCheckBox* checkBoxShowFilePaths = nullptr;
    QPushButton* buttonFindNext = nullptr;
    QPushButton* buttonFindAll = nullptr;
    QPushButton* buttonClose = nullptr;

signals:
    void MatchFound(QString path, int line, int column, int length);

public slots:
    void OnComboboxFindWhatTextChanged();
    void OnComboboxLookInTextChanged();
    void OnCheckboxMatchWholeWordStateChanged();
    void OnCheckboxMatchCaseStateChanged();
    void OnCheckboxUseRegexpStateChanged();
    void OnCheckboxShowFilePathsStateChanged();
    void OnButtonFindOptionsClicked();
    void OnButtonResultOptionsClicked();
    void OnButtonFindNextClicked();
    void OnButtonFindAllClicked();
    void OnButtonCloseClicked();
    void OnSizeUpdateTimerTimeout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildForm();
    void CreateConnections();
    void LoadSettings();
    void SaveSettings() const;
    void ResetSearch();
    void NextDocument();
    bool FindInScope();
    void AddToHistory();
    // Appends what the worker has read, a bounded number of files per call, and ends the run when
    // it is through.
    void OnFindAllTick();
    // Writes the footer and ends the run; a cancelled run says so first.
    void EndFindAll(bool cancelled);

    QTimer* m_sizeUpdateTimer = nullptr;
    QTimer* m_findAllTimer = nullptr;
    QStringList m_history;
    QString m_findWhat;
    QStringList m_openDocuments;
    QStringList m_projectFiles;
    QStringList m_currentDocument;
    QTextDocument m_searchDocument;
    QTextCursor m_searchCursor;
    int m_lookIn = LOOK_IN_CURRENT_DOCUMENT;
    int m_documentIndex = -1;
    bool m_restart = false;
    bool m_matchWholeWord = false;
    bool m_matchCase = false;
    bool m_usePattern = false;
    bool m_showFilePaths = true;
    bool m_findOptionsVisible = false;
    bool m_resultOptionsVisible = false;
    std::unique_ptr<CFindAllRun> m_findAll;
    QPointer<CFindResultsWindow> m_findAllResults;
    int m_findAllCount = 0;
};
