#pragma once

#include "gui/framework/Window.h"

#include <QList>
#include <QStringList>

class QAction;
class QPlainTextEdit;

// The find results window: a read-only text pane into which a search writes a header line, one
// line per matching source line and a footer. Result i is text block i + 1, so a block maps to its
// result by number alone; every line therefore arrives here as exactly one block. Selecting a
// result line emits ItemSelected with the match's place in its file. One object per process.
// GUI thread only.
class CFindResultsWindow : public CWindow
{
    Q_OBJECT

public:
    explicit CFindResultsWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CFindResultsWindow() override;

    // The window, created with the parent on first use; later calls ignore the parent.
    static CFindResultsWindow* GetInstance(QWidget* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Appends one line without its double quotes and scrolls to its start.
    void AppendLine(const QString& text);
    // Appends the result line of a match and records the match.
    void AddResult(const QString& path, int line, int column, int length, const QString& lineText);
    // Emits ItemSelected for the result under the text cursor; nothing off the result lines.
    void ShowItem();

    void SetShowFilePaths(bool on) { m_showFilePaths = on; }
    bool IsShowFilePaths() const { return m_showFilePaths; }
    int GetResultCount() const { return int(m_resultPaths.size()); }
    int GetCurrentResult() const { return m_currentResult; }
    QPlainTextEdit* GetTextEditor() const { return m_textEditor; }

    QAction* actionFindResultsShow = nullptr;

signals:
    void ItemSelected(QString path, int line, int column, int length);

public slots:
    void OnCursorPositionChanged();
    void OnContextMenuRequested(QPoint point) override;
    void OnActionShowTriggered();
    void OnWindowClicked(QPoint point, int button);
    void OnWindowDoubleClicked(QPoint point, int button);
    void OnFocusChanged(bool focused) override;
    void OnEditorTextChanged();

    void Clear() override;
    void SetFont(int id, QFont& font) override;
    bool IsEmpty() override;

public:
    using CWindow::OnFocusChanged;
    void ConnectSignals() override;
    void UpdateActions() override;

private:
    void BuildForm();
    // The result under the text cursor, or -1 on the header, the footer and an empty pane.
    int ResultAtCursor() const;

    QPlainTextEdit* m_textEditor = nullptr;
    QStringList m_resultPaths;
    QList<int> m_resultLines;
    QList<int> m_resultLengths;
    QList<int> m_resultColumns;
    int m_currentResult = -1;
    bool m_showFilePaths = true;
};
