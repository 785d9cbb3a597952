/*
 * Serves the device table from three handed-over lists: devices, accepted families and accepted
 * cores. Each setter goes through HandOver, which stores its list and has RebuildOfferedList
 * choose the devices to show. Device facts are read on demand: a getter calls Lookup, which on a
 * miss has LoadDeviceInfo fill the process-wide cache. Views read the outcome through data(),
 * where an offered device sits one row below its list position because the filter row comes first.
 * The cache is shared between instances, so Reset on one model empties it for the others too.
 */
#include "gui/dialogs/DeviceDataModel.h"

#include "gui/dialogs/DeviceFamilies.h"
#include "probe/TarvoApi.h"

#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QHash>
#include <QPalette>
#include <QSize>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace {

constexpr int ALIGN_LEFT_CENTRE = Qt::AlignLeft | Qt::AlignVCenter;
constexpr int CORE_NAME_SIZE = 64;

const char* const s_asColumnNames[CDeviceDataModel::NUM_COLUMNS] = {"Manufacturer", "Device",     "Core",
                                                                    "NumCores",     "Flash Size", "RAM Size"};

// Texts stored once, each found again by its position.
struct INTERNED
{
    // Positions in this list are kept as values in the cache's maps, so texts may be appended but
    // not removed or reordered.
    QStringList texts;

    // Returns the position of the text, appending it when new: "A", "B", "A" give 0, 1, 0. The
    // comparison is case-sensitive.
    int Intern(const QString& text)
    {
        int position = int(texts.indexOf(text));
        if (position < 0) {
            position = int(texts.size());
            texts.append(text);
        }
        return position;
    }
};

// What the database told about its devices; lives for the whole process (GUI thread only).
struct DEVICE_CACHE
{
    INTERNED names;
    // Device index to position in names; manufacturerOf works the same way with manufacturers.
    QHash<int, int> nameOf;
    INTERNED manufacturers;
    QHash<int, int> manufacturerOf;
    INTERNED coreNames;
    QHash<U32, int> coreNameOf; // by core code
    QHash<int, U32> coreOf;
    QHash<int, U32> flashOf;
    QHash<int, U32> ramOf;
    // Copied from the static family table on first use, also for a family without a row, which
    // gets an empty list.
    QHash<int, QList<U32>> familyCores;
    QHash<int, int> familyOf;
    QHash<int, int> columnWidth;

    // Replaces the whole record, so the positions go together with the texts they point to;
    // emptying a text list alone would leave positions that name the wrong text or none.
    void Clear() { *this = DEVICE_CACHE(); }
};

DEVICE_CACHE& Cache()
{
    static DEVICE_CACHE cache;
    return cache;
}

QString TextOf(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Reads one device into the caches; a failed call leaves the zeroed record: empty texts, core 0.
void LoadDeviceInfo(int device)
{
    TARVO_DEVICE_INFO info;
    memset(&info, 0, sizeof(info));
    // Set after the memset, which would otherwise wipe it, and before the call that receives the
    // record.
    info.u32Size = TARVO_DEVICE_INFO_SIZE;
    // A negative index never reaches the library; its zeroed record is cached like a real one.
    if (device >= 0) TARVOARM_DEVICE_GetInfo(device, &info);
    char coreName[CORE_NAME_SIZE] = {};
    TARVOARM_Core2CoreName(info.u32CoreId, coreName, CORE_NAME_SIZE);
    // fromUtf8 reads up to the terminating zero, so one is forced here whatever the library wrote
    // into the buffer.
    coreName[CORE_NAME_SIZE - 1] = 0;

    DEVICE_CACHE& c = Cache();
    if (!c.nameOf.contains(device)) c.nameOf.insert(device, c.names.Intern(TextOf(info.sName)));
    if (!c.manufacturerOf.contains(device))
        c.manufacturerOf.insert(device, c.manufacturers.Intern(TextOf(info.sManu)));
    if (!c.coreNameOf.contains(info.u32CoreId))
        c.coreNameOf.insert(info.u32CoreId, c.coreNames.Intern(QString::fromUtf8(coreName)));
    // One call fills the maps for all the facts of a device, so asking for its name also makes its
    // core and memory sizes available without another library call.
    c.coreOf.insert(device, info.u32CoreId);
    c.flashOf.insert(device, info.u32FlashSize);
    c.ramOf.insert(device, info.u32RAMSize);
}

// The cached value of a device, loading the device first when it is missing.
template <class T> T Lookup(const QHash<int, T>& map, int device)
{
    // The map must be one of those in Cache() that LoadDeviceInfo fills: the load inserts through
    // Cache(), and the reference held here then sees the new entry.
    if (!map.contains(device)) LoadDeviceInfo(device);
    return map.value(device);
}

// Use the returned reference at once: it points into the cache, which Clear empties and a later
// insert may rearrange.
const QList<U32>& GetFamilyCores(int family)
{
    DEVICE_CACHE& c = Cache();
    auto it = c.familyCores.find(family);
    if (it == c.familyCores.end()) {
        QList<U32> cores;
        for (const DEVICE_FAMILY_CORES& row : DeviceFamilies::kFamilyCores) {
            if (row.family == family) cores = QList<U32>(row.cores.begin(), row.cores.end());
        }
        it = c.familyCores.insert(family, cores);
    }
    return *it;
}

} // namespace

// Both divisions truncate: 1572864 bytes are 1536 KB and give "1 MB", while 1023 bytes give "0
// KB".
QString FormatMemorySize(I32 bytes)
{
    const I32 kb = bytes / 1024;
    const I32 mb = kb / 1000;
    return mb != 0 ? QString::number(mb) + QStringLiteral(" MB")
                   : QString::number(kb) + QStringLiteral(" KB");
}

CDeviceDataModel::CDeviceDataModel(QWidget* dialog) : QAbstractItemModel(dialog), m_dialog(dialog)
{
    setObjectName(QStringLiteral("DeviceDataModel"));
}

QModelIndex CDeviceDataModel::index(int row, int column, const QModelIndex& parent) const
{
    // The table is flat, so a valid parent has no children.
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= NUM_COLUMNS)
        return QModelIndex();
    // The internal id carries the device index. The filter row's id is 0 as well, so the id alone
    // does not tell it from device 0; the row does.
    return createIndex(row, column, quintptr(row == 0 ? 0 : U32(m_offered.at(row - 1))));
}

QModelIndex CDeviceDataModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int CDeviceDataModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_offered.size()) + 1;
}

int CDeviceDataModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : NUM_COLUMNS;
}

QVariant CDeviceDataModel::data(const QModelIndex& index, int role) const
{
    // The row is checked again because an index kept from before a hand-over may lie beyond a list
    // that has since become shorter.
    if (!index.isValid() || index.row() >= rowCount()) return QVariant();
    const int column = index.column();
    if (role == Qt::TextAlignmentRole) return ALIGN_LEFT_CENTRE;
    if (role == Qt::SizeHintRole) return QSize(GetColumnWidth(column), 0);
    if (index.row() == 0) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return GetFilterText(column);
        case Qt::ToolTipRole:
            return QString();
        default:
            return QVariant();
        }
    }
    const int device = m_offered.at(index.row() - 1);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        if (column == COL_NUM_CORES) return 1;
        return GetFilterValue(device, column);
    case Qt::BackgroundRole:
        return IsSelected(device) ? QVariant(QColor(26, 36, 106)) : QVariant();
    case Qt::ForegroundRole:
        return QApplication::palette().color(IsSelected(device) ? QPalette::HighlightedText : QPalette::Text);
    default:
        return QVariant();
    }
}

QVariant CDeviceDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= NUM_COLUMNS) return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromLatin1(s_asColumnNames[section]);
    case Qt::TextAlignmentRole:
        return ALIGN_LEFT_CENTRE;
    case Qt::InitialSortOrderRole:
        return int(Qt::AscendingOrder);
    default:
        return QVariant();
    }
}

Qt::ItemFlags CDeviceDataModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    // Device rows are enabled but not selectable, so their highlight does not come from a view's
    // selection but from m_selected, through the colours in data().
    return index.row() == 0 ? Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::ItemIsEnabled;
}

void CDeviceDataModel::SetAcceptedFamilies(const QList<int>& families)
{
    HandOver([&] { m_acceptedFamilies = families; });
}

void CDeviceDataModel::SetAcceptedCores(const QList<U32>& cores)
{
    HandOver([&] { m_acceptedCores = cores; });
}

void CDeviceDataModel::SetDeviceList(const QList<int>& devices)
{
    HandOver([&] { m_devices = devices; });
}

// The store step must run before the rebuild, which reads the lists it changes. Both stay between
// the begin and end calls so that views drop their old indexes. Filter texts survive a hand-over;
// Reset is what clears them.
void CDeviceDataModel::HandOver(const std::function<void()>& store)
{
    beginResetModel();
    store();
    m_selected = -1;
    RebuildOfferedList();
    endResetModel();
}

void CDeviceDataModel::Reset()
{
    beginResetModel();
    m_selected = -1;
    m_devices.clear();
    m_offered.clear();
    m_acceptedFamilies.clear();
    m_acceptedCores.clear();
    Cache().Clear();
    m_filterTexts.clear();
    endResetModel();
}

void CDeviceDataModel::RebuildOfferedList()
{
    if (!m_acceptedFamilies.isEmpty()) {
        m_offered.clear();
        for (int device : m_devices) {
            // A device whose core is in no family gets -1 from GetCoreFamily and drops out unless
            // -1 is itself accepted. An empty core list sets no further limit.
            if (m_acceptedFamilies.contains(GetCoreFamily(device)) &&
                (m_acceptedCores.isEmpty() || m_acceptedCores.contains(GetCoreCode(device))))
                m_offered.append(device);
        }
    } else if (m_acceptedCores.isEmpty()) {
        // With no limits at all the handed-over list is taken as it is, without reading any device
        // facts.
        m_offered = m_devices;
    }
}

int CDeviceDataModel::GetDevice(int row) const
{
    // With three devices offered, rows 1 to 3 map to positions 0 to 2, and rows 0 and 4 give -1.
    return row >= 1 && row <= int(m_offered.size()) ? m_offered.at(row - 1) : -1;
}

int CDeviceDataModel::GetRow(int device) const
{
    const int position = int(m_offered.indexOf(device));
    return position < 0 ? -1 : position + 1;
}

void CDeviceDataModel::SetSelectedDevice(int device)
{
    // The device need not be offered; then no row is highlighted. A negative value clears the
    // selection.
    m_selected = device;
    // The whole table is announced because both the old and the new selected row change colour.
    // The filter row keeps rowCount() at 1 or more, so both corners are valid.
    emit dataChanged(index(0, 0), index(rowCount() - 1, NUM_COLUMNS - 1));
}

// Searches the cached names, so a device is found only after one of its facts has been loaded.
int CDeviceDataModel::FindDeviceByName(const QString& name) const
{
    // The nameless entries share the empty text; it names no device.
    const DEVICE_CACHE& c = Cache();
    const int position = name.isEmpty() ? -1 : int(c.names.texts.indexOf(name));
    if (position < 0) return -1;
    int found = -1;
    for (auto it = c.nameOf.begin(); it != c.nameOf.end(); ++it) {
        // The hash has no defined order, so the lowest index is picked to keep the answer stable:
        // if devices 7 and 12 share the name, the result is 7.
        if (it.value() == position && (found < 0 || it.key() < found)) found = it.key();
    }
    return found;
}

QString CDeviceDataModel::GetFilterText(int column) const
{
    const QString text = m_filterTexts.value(column);
    return text.isEmpty() ? QStringLiteral("*") : text;
}

void CDeviceDataModel::StoreFilterText(int column, const QString& text)
{
    m_filterTexts.insert(column, text);
    // Announces the one changed cell only. Filtering the other rows again is left to the caller,
    // as the proxy's SetFilterText does.
    emit dataChanged(index(0, column), index(0, column));
}

// Yields the same text that data() displays, so filters match what the user sees: 524288 bytes of
// flash are matched as "512 KB".
QString CDeviceDataModel::GetFilterValue(int device, int column) const
{
    switch (column) {
    case COL_MANUFACTURER:
        return GetManufacturer(device);
    case COL_DEVICE:
        return GetDeviceName(device);
    case COL_CORE:
        return GetCoreName(GetCoreCode(device));
    case COL_NUM_CORES:
        return QStringLiteral("1");
    case COL_FLASH_SIZE:
        return FormatMemorySize(I32(GetFlashSize(device)));
    case COL_RAM_SIZE:
        return FormatMemorySize(I32(GetRAMSize(device)));
    default:
        return QString();
    }
}

QStringList CDeviceDataModel::GetFilterChoices(int column) const
{
    if (column != COL_MANUFACTURER && column != COL_CORE) return QStringList();
    QStringList choices;
    // Of names that differ only in case, the first one met is kept.
    const auto add = [&choices](const QString& text) {
        for (const QString& known : choices) {
            if (known.compare(text, Qt::CaseInsensitive) == 0) return;
        }
        choices.append(text);
    };
    const DEVICE_CACHE& c = Cache();
    if (m_acceptedFamilies.isEmpty()) {
        // Without a family limit the choices come from the texts cached so far, and no device is
        // loaded for them.
        for (const QString& text : (column == COL_MANUFACTURER ? c.manufacturers : c.coreNames).texts)
            add(text);
    } else {
        for (int device : m_offered) {
            if (m_acceptedFamilies.contains(GetCoreFamily(device))) add(GetFilterValue(device, column));
        }
    }
    std::sort(choices.begin(), choices.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return choices;
}

QString CDeviceDataModel::GetDeviceName(int device) const
{
    const int position = Lookup(Cache().nameOf, device);
    return Cache().names.texts.value(position);
}

QString CDeviceDataModel::GetManufacturer(int device) const
{
    const int position = Lookup(Cache().manufacturerOf, device);
    return Cache().manufacturers.texts.value(position);
}

U32 CDeviceDataModel::GetCoreCode(int device) const
{
    return Lookup(Cache().coreOf, device);
}

// Keyed by core code rather than device, so devices with the same core share one entry, whether it
// was made here or by LoadDeviceInfo.
QString CDeviceDataModel::GetCoreName(U32 coreCode) const
{
    DEVICE_CACHE& c = Cache();
    auto it = c.coreNameOf.constFind(coreCode);
    if (it == c.coreNameOf.constEnd()) {
        char coreName[CORE_NAME_SIZE] = {};
        TARVOARM_Core2CoreName(coreCode, coreName, CORE_NAME_SIZE);
        coreName[CORE_NAME_SIZE - 1] = 0;
        it = c.coreNameOf.insert(coreCode, c.coreNames.Intern(QString::fromUtf8(coreName)));
    }
    return c.coreNames.texts.value(*it);
}

U32 CDeviceDataModel::GetFlashSize(int device) const
{
    return Lookup(Cache().flashOf, device);
}

U32 CDeviceDataModel::GetRAMSize(int device) const
{
    return Lookup(Cache().ramOf, device);
}

int CDeviceDataModel::GetCoreFamily(int device) const
{
    DEVICE_CACHE& c = Cache();
    auto cached = c.familyOf.constFind(device);
    if (cached != c.familyOf.constEnd()) return *cached;
    const U32 core = GetCoreCode(device);
    // Families are tried in ascending order, so the lowest one listing the core wins. Only a hit
    // is cached; a device without a family goes through the search each time.
    for (int family = 1; family <= DeviceFamilies::kLastFamily; ++family) {
        if (GetFamilyCores(family).contains(core)) {
            c.familyOf.insert(device, family);
            return family;
        }
    }
    return -1;
}

// Three columns are sized by a sample text, the others get 70 pixels. Without a dialog the
// 13-character manufacturer sample gives 13 * 8 + 18 = 122. Widths sit in the shared cache, so the
// first model to ask sets them for later ones.
int CDeviceDataModel::GetColumnWidth(int column) const
{
    DEVICE_CACHE& c = Cache();
    auto cached = c.columnWidth.constFind(column);
    if (cached != c.columnWidth.constEnd()) return *cached;
    const auto measure = [this](const char* text) {
        const QString s = QString::fromLatin1(text);
        return m_dialog ? QFontMetrics(m_dialog->font()).horizontalAdvance(s) : int(s.size()) * 8;
    };
    int width = 70;
    if (column == COL_MANUFACTURER)
        width = measure("Energy Micro_") + 18;
    else if (column == COL_DEVICE)
        width = measure("STM32L152VC-A (allow opt. bytes)_");
    else if (column == COL_CORE)
        width = measure("PowerPC (Nexus)____") + 18;
    c.columnWidth.insert(column, width);
    return width;
}

void CDeviceDataModel::ForgetColumnWidths()
{
    // The reset makes views ask for the size hints again; lists, filters and selection stay as
    // they are.
    beginResetModel();
    Cache().columnWidth.clear();
    endResetModel();
}
