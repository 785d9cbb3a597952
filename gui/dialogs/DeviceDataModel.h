#pragma once

#include "app/Types.h"

#include <QAbstractItemModel>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// "1 MB" or "512 KB": bytes / 1024 KB, and KB / 1000 (not 1024) MB, both rounded toward zero.
QString FormatMemorySize(I32 bytes);

// The devices of the probe library's database that the selection dialog offers: row 0 holds the
// filter texts of the six columns, row r the offered device at r - 1. The device facts are read
// from the library on the GUI thread and kept in caches for the whole process, each text stored
// once; the caches are emptied by Reset, and filled again as devices are asked for.
class CDeviceDataModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum COLUMNS
    {
        COL_MANUFACTURER,
        COL_DEVICE,
        COL_CORE,
        COL_NUM_CORES,
        COL_FLASH_SIZE,
        COL_RAM_SIZE,
        NUM_COLUMNS
    };

    // The dialog's font measures the columns; null counts 8 pixels a character.
    explicit CDeviceDataModel(QWidget* dialog);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Each hand-over drops the selection and rebuilds the offered list inside a model reset.
    void SetAcceptedFamilies(const QList<int>& families);
    void SetAcceptedCores(const QList<U32>& cores);
    void SetDeviceList(const QList<int>& devices);
    // Empties the lists, the filters, the selection and every process-wide cache.
    void Reset();

    int GetNumDevices() const { return int(m_offered.size()); }
    // The device of a row of this model; -1 for the filter row or a row outside.
    int GetDevice(int row) const;
    // The row of an offered device; -1 when it is not offered.
    int GetRow(int device) const;

    int GetSelectedDevice() const { return m_selected; }
    void SetSelectedDevice(int device);
    // The device whose name is exactly that text; -1 when none.
    int FindDeviceByName(const QString& name) const;

    // The column's filter; "*" when none or empty.
    QString GetFilterText(int column) const;
    void StoreFilterText(int column, const QString& text);
    // The text a filter of that column is matched against.
    QString GetFilterValue(int device, int column) const;
    // The distinct names a filter of the manufacturer or core column offers, sorted ignoring case;
    // empty for other columns.
    QStringList GetFilterChoices(int column) const;

    QString GetDeviceName(int device) const;
    QString GetManufacturer(int device) const;
    U32 GetCoreCode(int device) const;
    QString GetCoreName(U32 coreCode) const;
    U32 GetFlashSize(int device) const;
    U32 GetRAMSize(int device) const;
    // The family of the family table that lists the device's core; -1 when none does.
    int GetCoreFamily(int device) const;

    // Measured once per column and font.
    int GetColumnWidth(int column) const;
    // Forgets the widths (after a font change) and announces the new layout.
    void ForgetColumnWidths();

private:
    // Stores a handed-over list, drops the selection and rebuilds the offered list.
    void HandOver(const std::function<void()>& store);
    void RebuildOfferedList();
    bool IsSelected(int device) const { return m_selected >= 0 && device == m_selected; }

    QList<int> m_devices;
    QList<int> m_offered;
    QList<int> m_acceptedFamilies;
    QList<U32> m_acceptedCores;
    QWidget* m_dialog;
    int m_selected = -1;
    QMap<int, QString> m_filterTexts;
};
