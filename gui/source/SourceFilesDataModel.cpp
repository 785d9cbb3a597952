/*
 * Presents a list of source files as a flat table and answers the view's queries for text, icons,
 * fonts and sort values from it. Load builds one record per path, and data finds the record
 * through GetFile and takes the visible text from GetText. Numeric columns also supply a plain
 * number for sorting, since their formatted text would not sort by value. The window passed to the
 * constructor supplies fonts and size hints, which stay empty without one.
 */
#include "gui/source/SourceFilesDataModel.h"

#include "app/ValueText.h"
#include "gui/framework/Look.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/ColumnHeader.h"

namespace {

constexpr int kFileSortRole = Qt::UserRole + 1;
constexpr int kRoleExists = Qt::UserRole + 2;

const char* const kFileTitles[CSourceFilesDataModel::kColumnCount] = {"File",    "Status", "#Insts",
                                                                      "Address", "Size",   "Path"};

// Existence is tested first, so a missing file gets the warning icon even when it has code.
QIcon& FileIcon(const CSrcFile& file)
{
    if (!file.exists) return Gui::GetIcon(QStringLiteral("document--exclamation.png"));
    return Gui::GetIcon(file.HasCode() ? QStringLiteral("document-binary.png")
                                       : QStringLiteral("document-empty.png"));
}

} // namespace

CSourceFilesDataModel::CSourceFilesDataModel(CModelViewWindow* window) : CTableModel(window)
{
    // The sort proxy recognises the model by this name.
    setObjectName(QStringLiteral("SrcFilesDataModel"));
}

void CSourceFilesDataModel::Load(const QStringList& paths)
{
    m_files.clear();
    m_files.reserve(paths.size());
    for (const QString& path : paths)
        m_files.append(CSrcFile(path));
    Refresh();
}

const CSrcFile& CSourceFilesDataModel::GetFile(const QModelIndex& index) const
{
    // The function returns a reference, so the fallback record has to outlive the call; a static
    // one serves every invalid index.
    static const CSrcFile none;
    if (!index.isValid() || index.parent().isValid() || index.row() < 0 || index.row() >= m_files.size())
        return none;
    return m_files[index.row()];
}

int CSourceFilesDataModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_files.size());
}

int CSourceFilesDataModel::columnCount(const QModelIndex& /*parent*/) const
{
    return kColumnCount;
}

QString CSourceFilesDataModel::GetText(const CSrcFile& file, int column)
{
    switch (column) {
    case kColumnFile:
        return file.originName;
    case kColumnStatus:
        return file.HasCode() ? QStringLiteral("compiled") : QStringLiteral("included");
    case kColumnInsts:
        return CUtil::FormatUInt(file.instCount, true, kThousandsSeparator);
    case kColumnAddress:
        // An empty range gives a blank cell here and in the size column. A range from 0x08000100
        // to 0x08000180 shows "08000100" and "0x80", the end address being exclusive.
        return file.startAddr < file.endAddr ? QString::asprintf("%s%.8X", "", file.startAddr) : QString();
    case kColumnSize:
        return file.startAddr < file.endAddr ? QString::asprintf("%s%X", "0x", file.endAddr - file.startAddr)
                                             : QString();
    case kColumnPath:
        return file.path;
    default:
        return QString();
    }
}

QVariant CSourceFilesDataModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) return QVariant();
    const CSrcFile& file = GetFile(index);
    const int column = index.column();
    CModelViewWindow* window = const_cast<CSourceFilesDataModel*>(this)->GetWindow();
    switch (role) {
    case Qt::DisplayRole:
        return GetText(file, column);
    case Qt::DecorationRole:
        return column == kColumnFile ? QVariant(FileIcon(file)) : QVariant();
    case Qt::ToolTipRole:
        return file.GetToolTipText();
    case Qt::FontRole:
        return window ? QVariant(window->GetColumnFont(column)) : QVariant();
    case Qt::SizeHintRole:
        return window ? QVariant(window->GetItemSizeHint(index)) : QVariant();
    // Values are widened to qint64 so that addresses from 0x80000000 up stay positive and -1 sorts
    // below every real address or size. The text columns return an empty value.
    case kFileSortRole: {
        const bool code = file.startAddr < file.endAddr;
        if (column == kColumnInsts) return qint64(file.instCount);
        if (column == kColumnAddress) return code ? qint64(file.startAddr) : qint64(-1);
        if (column == kColumnSize) return code ? qint64(file.endAddr - file.startAddr) : qint64(-1);
        return QVariant();
    }
    case kRoleExists:
        return file.exists;
    default:
        return QVariant();
    }
}

QVariant CSourceFilesDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return ColumnHeaderData(const_cast<CSourceFilesDataModel*>(this)->GetWindow(), kFileTitles, kColumnCount,
                            section, orientation, role);
}

void CSourceFilesDataModel::ResetModel()
{
    beginResetModel();
    m_files.clear();
    endResetModel();
}

bool CSourceFilesDataModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count < 1 || row >= m_files.size()) return false;
    // Removing every row is handled as a reset, which tells the views once that the whole content
    // is gone.
    if (row == 0 && count >= m_files.size()) {
        ResetModel();
        return true;
    }
    // The sum is formed in qsizetype so that a large count cannot overflow int, then cut to the
    // list: row 2 with count 10 in a list of 5 gives last = 4.
    const int last = int(qMin(qsizetype(row) + count, m_files.size())) - 1;
    BeginRemoveRows(parent, row, last);
    // Deleting from the back keeps the indexes of the rows still to be removed unchanged.
    for (int i = last; i >= row; --i) {
        if (i < m_files.size()) m_files.removeAt(i);
    }
    EndRemoveRows();
    return true;
}
