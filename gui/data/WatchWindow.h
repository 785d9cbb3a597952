#pragma once

#include "gui/data/SymbolsWindow.h"

class CNameListModel;

// The Watched Data window: the expressions the user watches. It lists each expression added and
// evaluates none.
class CWatchWindow : public CSymbolsWindow
{
    Q_OBJECT

public:
    explicit CWatchWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CWatchWindow* GetInstance(QWidget* parent = nullptr);

    // Adds the expression as a watched item; an expression listed already is not added again.
    void Add(QString expression) override;
    void Remove(QString expression) override;
    QStringList GetExpressions() const;
    // Empty without rows, connected or not.
    bool IsEmpty() override;

    using CSymbolsWindow::AddSymbol;
    void AddSymbol(const CSymbol& symbol) override;

private:
    CNameListModel* m_names = nullptr;
};
