#pragma once

#include "gui/framework/TableModel.h"
#include "gui/source/SrcFile.h"

#include <QList>
#include <QStringList>

// The rows of the source files window: one CSrcFile per path the debug information names, in the
// order the paths are given. Flat. The sort value (role 33) of the value columns is a number, -1
// for a file without code; role 34 tells whether the file exists, so that the sort keeps missing
// files below the existing ones. GUI thread only.
class CSourceFilesDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        kColumnFile,
        kColumnStatus,
        kColumnInsts,
        kColumnAddress,
        kColumnSize,
        kColumnPath,
        kColumnCount
    };

    explicit CSourceFilesDataModel(CModelViewWindow* window);

    // Replaces the records by one per path and refreshes the views.
    void Load(const QStringList& paths);
    // The record of the row; the default record outside the list.
    const CSrcFile& GetFile(const QModelIndex& index) const;

    void ResetModel() override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // The cell text of a record, as the view shows it.
    static QString GetText(const CSrcFile& file, int column);

private:
    QList<CSrcFile> m_files;
};
