/*
 * Keeps a flat list of unique, trimmed names as a table model and sets up a window's tree view
 * over such a model. A name added or removed passes through the row notifications of the model,
 * which SetupListView forwards as the window's ContentChanged signal. SetupEmptyView joins both
 * parts: a new model with titles but no rows, shown in a sorted view.
 */
#include "gui/framework/NameListModel.h"

#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/TreeView.h"

CNameListModel::CNameListModel(CModelViewWindow* window, QStringList titles)
    : CTableModel(window), m_titles(std::move(titles))
{
}

bool CNameListModel::AddName(const QString& text)
{
    const QString name = text.trimmed();
    // The comparison is case-sensitive and made after trimming: with "abc" listed, " abc " is
    // refused but "ABC" gets its own row.
    if (name.isEmpty() || m_names.contains(name)) return false;
    // First and last row are inclusive and must be announced before the list grows: with 3 names,
    // the new row is 3 to 3.
    beginInsertRows(QModelIndex(), int(m_names.size()), int(m_names.size()));
    m_names.append(name);
    endInsertRows();
    return true;
}

bool CNameListModel::RemoveName(const QString& text)
{
    const int row = int(m_names.indexOf(text.trimmed()));
    if (row < 0) return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_names.removeAt(row);
    endRemoveRows();
    return true;
}

int CNameListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows have no children; this keeps the tree flat.
    return parent.isValid() ? 0 : int(m_names.size());
}

int CNameListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_titles.size());
}

QVariant CNameListModel::data(const QModelIndex& index, int role) const
{
    // Columns after the first fall through to an empty value, so their cells stay blank under
    // their titles.
    if (!index.isValid() || index.parent().isValid() || index.row() >= m_names.size()) return QVariant();
    if (role == Qt::DisplayRole && index.column() == 0) return m_names.at(index.row());
    return QVariant();
}

QVariant CNameListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_titles.size())
        return m_titles.at(section);
    return QVariant();
}

namespace Gui {

QString GetNoContentText()
{
    return QStringLiteral("Not available in this version");
}

void SetNoContentText(CWindow* window)
{
    window->SetEmptyWindowText(GetNoContentText(), -1);
    window->SetEmptyWindowText(GetNoContentText(), CWindow::STATE_RUNNING);
}

void SetupListView(CModelViewWindow* window, CTableModel* model, bool sorted)
{
    window->SetView(new CTreeView(window), true);
    // Before the model: a sorted view puts a sorting proxy between.
    if (!sorted) window->SetSortingEnabled(false);
    window->SetModel(model);
    // Listed rows show the view, the last one removed shows the no-content text again.
    QObject::connect(model, SIGNAL(rowsInserted(QModelIndex, int, int)), window, SIGNAL(ContentChanged()));
    // Both connections must exist before names arrive, since ContentChanged follows only from
    // these signals.
    QObject::connect(model, SIGNAL(rowsRemoved(QModelIndex, int, int)), window, SIGNAL(ContentChanged()));
    SetNoContentText(window);
    window->UpdateContent();
}

CNameListModel* SetupEmptyView(CModelViewWindow* window, const QStringList& titles)
{
    auto* model = new CNameListModel(window, titles);
    SetupListView(window, model);
    return model;
}

} // namespace Gui
