#pragma once

#include "gui/framework/TableModel.h"

#include <QPointer>
#include <QStringList>

class CModelViewWindow;
class CWindow;
class QWidget;

// A table with column titles whose rows carry only a name in the first column: the content of a
// window that keeps the texts handed to it and reads no values. No rows at first.
class CNameListModel : public CTableModel
{
    Q_OBJECT

public:
    CNameListModel(CModelViewWindow* window, QStringList titles);

    // Appends the trimmed text as a row unless it is empty or listed already; false then.
    bool AddName(const QString& text);
    // Removes the row of the trimmed text; false when there is none.
    bool RemoveName(const QString& text);
    const QStringList& GetNames() const { return m_names; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList m_titles;
    QStringList m_names;
};

namespace Gui {

// The one text that every window shows while it has no content of its own to show.
QString GetNoContentText();
// Makes the no-content text the window's empty-window text in every state.
void SetNoContentText(CWindow* window);
// Gives the window a tree view over the model (the window's own) and the no-content text; an
// unsorted view keeps the model's order.
void SetupListView(CModelViewWindow* window, CTableModel* model, bool sorted = true);
// The same over a new model with the titles.
CNameListModel* SetupEmptyView(CModelViewWindow* window, const QStringList& titles);

// The one window of the class, created with the parent on first use and again after the last
// one was destroyed with its dock.
template <class T> T* GetWindowInstance(QWidget* parent)
{
    static QPointer<T> instance;
    if (!instance) instance = new T(parent);
    return instance;
}

} // namespace Gui
