/*
 * Runs the device choice: a filterable table over the probe library's devices, plus boxes for core
 * index and endianness. The chosen device lives in the model, and SelectDevice and SelectRow
 * change it together with the label. Mouse presses come in through eventFilter and key moves
 * through the selection model's currentChanged, with m_mouseFlag keeping one press from being
 * handled by both. OnButtonAcceptClicked copies the state into m_result, which
 * ShowDeviceSelectionDialog reads once the modal run has ended. Devices have to be offered before
 * a preselection can find one.
 */
#include "gui/dialogs/DeviceSelectionDialog.h"

#include "app/NumberText.h"
#include "device/Device.h"
#include "gui/dialogs/DeviceDataModel.h"
#include "gui/dialogs/DeviceDataProxyModel.h"
#include "gui/dialogs/DeviceFamilies.h"
#include "gui/dialogs/DeviceItemDelegate.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "ui_DeviceSelectionDialog.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>

namespace {

// The text between the first start tag and the first end tag of the name; empty when either is
// missing or the end comes first.
QString ElementText(const QString& xml, const QString& name)
{
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');
    const qsizetype start = xml.indexOf(open);
    const qsizetype end = xml.indexOf(close);
    // An end tag before the end of the start tag would give mid a negative length. For
    // "<Endian>1</Endian>" start is 0, the start tag has 8 characters and end is 9, so one
    // character is taken from position 8.
    if (start < 0 || end < start + open.size()) return QString();
    return xml.mid(start + open.size(), end - start - open.size());
}

} // namespace

CDeviceSelectionDialog::CDeviceSelectionDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui_DeviceSelectionDialog>())
{
    ui->setupUi(this);
    Gui::SetupDialog(this);
    m_proxy = new CDeviceDataProxyModel(this);
    m_model = new CDeviceDataModel(this);
    m_proxy->setSourceModel(m_model);
    QTableView* table = ui->tableView;
    // Setting a model gives the view a new selection model, so this must come before
    // ConnectSignals, which connects to that object.
    table->setModel(m_proxy);
    QHeaderView* header = table->horizontalHeader();
    header->setSortIndicator(0, Qt::AscendingOrder);
    header->setHighlightSections(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Only the filter row gets this delegate. The view does not take ownership of it, so the table
    // is passed as its parent to have it deleted.
    table->setItemDelegateForRow(0, new CDeviceItemDelegate(table, m_proxy));
    table->setSortingEnabled(true);
    // No indicator: the table opens in the database's order.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    table->setEditTriggers(QAbstractItemView::AllEditTriggers);
    ui->labelSelectedDevice->clear();
    SetFont(font());
    ConnectSignals();
    m_model->Reset();
}

CDeviceSelectionDialog::~CDeviceSelectionDialog() = default;

void CDeviceSelectionDialog::ConnectSignals()
{
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &CDeviceSelectionDialog::OnButtonAcceptClicked);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &CDeviceSelectionDialog::OnButtonRejectClicked);
    ui->tableView->installEventFilter(this);
    ui->tableView->viewport()->installEventFilter(this);
    ui->labelSelectedDevice->installEventFilter(this);
    connect(ui->tableView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CDeviceSelectionDialog::OnTableSelectionChanged);
}

// Row and header heights follow the font: a font 16 pixels high gives rows of 20 and a header of
// 24. The model drops its remembered column widths, since they belong to the former font. m_model
// must exist before the call.
void CDeviceSelectionDialog::SetFont(const QFont& font)
{
    setFont(font);
    const int height = QFontMetrics(font).height();
    ui->tableView->verticalHeader()->setDefaultSectionSize(height + 4);
    ui->tableView->horizontalHeader()->setFixedHeight(height + 8);
    m_model->ForgetColumnWidths();
}

QString CDeviceSelectionDialog::GetSelectionXml() const
{
    const int device = m_model->GetSelectedDevice();
    const QString name = device >= 0 ? m_model->GetDeviceName(device) : QString();
    // The three texts go into one arg call, which fills all places in a single pass; with chained
    // calls a "%1" inside a device name would be taken for a place.
    return QStringLiteral("<TargetDevice>\n<CoreIndex>%1</CoreIndex>\n<Endian>%2</Endian>\n"
                          "<DeviceName>\"%3\"</DeviceName>\n</TargetDevice>")
        .arg(QString::number(ui->comboBoxSelectedCore->currentIndex()),
             QString::number(ui->comboBoxEndian->currentIndex()), name);
}

void CDeviceSelectionDialog::SetSelectionXml(const QString& xml)
{
    QString name = ElementText(xml, QStringLiteral("DeviceName")).trimmed();
    // GetSelectionXml writes the name in double quotes; they have to go before the name can match
    // one in the database.
    name.remove(QLatin1Char('"'));
    name.remove(QLatin1Char('\''));
    const I32 core = Util::TextToInteger<I32>(ElementText(xml, QStringLiteral("CoreIndex")).trimmed());
    const I32 endian = Util::TextToInteger<I32>(ElementText(xml, QStringLiteral("Endian")).trimmed());
    // An index without an item leaves the box without a current item.
    ui->comboBoxSelectedCore->setCurrentIndex(core);
    ui->comboBoxEndian->setCurrentIndex(endian);
    SelectDevice(m_model->FindDeviceByName(name));
}

// Making the row current emits currentChanged, which comes back through SelectRow and sets the
// same device again. When the filters hide the row, the mapped index is invalid: the table is left
// without a current cell, SelectRow ignores that, and the device stays selected.
void CDeviceSelectionDialog::SelectDevice(int device)
{
    m_model->SetSelectedDevice(device);
    ui->labelSelectedDevice->setText(device >= 0 ? m_model->GetDeviceName(device) : QString());
    const int row = m_model->GetRow(device);
    ui->tableView->setCurrentIndex(row >= 0 ? m_proxy->mapFromSource(m_model->index(row, 0)) : QModelIndex());
}

void CDeviceSelectionDialog::SelectDeviceByName(const QString& name)
{
    const int device = m_model->FindDeviceByName(name);
    // An unknown name keeps the earlier choice, so the device taken from the selection text stays
    // selected.
    if (device >= 0) SelectDevice(device);
}

void CDeviceSelectionDialog::ScrollToDevice(int device)
{
    const int row = m_model->GetRow(device);
    if (row < 0) return;
    const QModelIndex index = m_proxy->mapFromSource(m_model->index(row, 0));
    // A row hidden by the filters has no index in the proxy, and the view stays where it is.
    if (index.isValid()) ui->tableView->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void CDeviceSelectionDialog::SelectRow(const QModelIndex& viewIndex)
{
    // Row 0 of the view is the filter row. Sorting and filtering shift the rows, so a view row
    // must be mapped to the source before the model is asked for its device.
    if (!viewIndex.isValid() || viewIndex.row() < 1) return;
    const int device = m_model->GetDevice(m_proxy->mapToSource(viewIndex).row());
    if (device < 0) return;
    m_model->SetSelectedDevice(device);
    ui->labelSelectedDevice->setText(m_model->GetDeviceName(device));
}

void CDeviceSelectionDialog::OnButtonAcceptClicked()
{
    const int device = m_model->GetSelectedDevice();
    m_result.accepted = true;
    // Without a device the index is 0xFFFFFFFF and the name empty, the same values a fresh
    // DEVICE_SELECTION has. The result is complete before accept ends the modal run.
    m_result.deviceIndex = device >= 0 ? U32(device) : 0xFFFFFFFFu;
    m_result.coreIndex = ui->comboBoxSelectedCore->currentIndex();
    m_result.bigEndian = ui->comboBoxEndian->currentIndex() != 0;
    m_result.deviceName = device >= 0 ? m_model->GetDeviceName(device) : QString();
    accept();
}

void CDeviceSelectionDialog::OnButtonRejectClicked()
{
    m_result.accepted = false;
    reject();
}

// Called from the event filter before the view handles the press, so currentIndex is still the old
// cell here. The device is selected at once, which also covers a press on the cell that is already
// current, where no currentChanged follows.
void CDeviceSelectionDialog::OnTableClicked(QPoint pos, int)
{
    const QModelIndex index = ui->tableView->indexAt(pos);
    // Only a press on another cell moves the current cell; a flag left set by a press on the
    // current one would swallow the next move by the keys.
    m_mouseFlag = index.isValid() && index != ui->tableView->currentIndex();
    SelectRow(index);
}

void CDeviceSelectionDialog::OnTableDoubleClicked(QPoint pos, int)
{
    // A double click on the filter row opens its editor; only a device row accepts.
    const QModelIndex index = ui->tableView->indexAt(pos);
    // The first press of the double click has already selected the device through OnTableClicked,
    // so accepting takes the row under the mouse.
    if (index.isValid() && index.row() >= 1) OnButtonAcceptClicked();
}

// The flag holds for one move only: the move caused by a press is skipped and clears it, and the
// next one, made by the keys, selects its row.
void CDeviceSelectionDialog::OnTableSelectionChanged(QModelIndex current, QModelIndex)
{
    if (!m_mouseFlag) SelectRow(current);
    m_mouseFlag = false;
}

void CDeviceSelectionDialog::OnLabelSelectedDeviceClicked()
{
    ScrollToDevice(m_model->GetSelectedDevice());
}

bool CDeviceSelectionDialog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == ui->tableView->viewport() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress)
            OnTableClicked(mouse->position().toPoint(), int(mouse->button()));
        else
            OnTableDoubleClicked(mouse->position().toPoint(), int(mouse->button()));
    } else if (watched == ui->labelSelectedDevice && type == QEvent::MouseButtonPress) {
        OnLabelSelectedDeviceClicked();
    }
    // The press is passed on, so the view still moves its current cell or opens a filter editor.
    return QDialog::eventFilter(watched, event);
}

void CDeviceSelectionDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_model->GetNumDevices() == 0) {
        m_model->Reset();
        m_model->ForgetColumnWidths();
    }
    // The width collapses first and is then rebuilt from the measured columns: columns of 500
    // pixels in total give a dialog width of 536. Handling the pending events in between lets the
    // layout settle before the header length is read and before the dialog is centred.
    resize(0, height());
    ui->tableView->resizeColumnsToContents();
    ui->tableView->resizeRowToContents(0);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    resize(ui->tableView->horizontalHeader()->length() + 36, height());
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    Gui::CenterOnParent(this);
    SelectDevice(m_model->GetSelectedDevice());
    // The argument is a device index, not a row. This comes last because making the selected row
    // current may have scrolled the table; a click on the label leads back to the selected device.
    ScrollToDevice(0);
}

void CDeviceSelectionDialog::OfferDatabaseDevices()
{
    // A device's position in this list equals its database index, and that index is what the
    // result returns.
    const int count = CDevice::GetInstance()->GetNumDevices();
    QList<int> devices;
    for (int device = 0; device < count; ++device)
        devices.append(device);
    m_model->SetAcceptedFamilies(QList<int>(std::begin(DeviceFamilies::kAcceptedFamilies),
                                            std::end(DeviceFamilies::kAcceptedFamilies)));
    m_model->SetAcceptedCores(
        QList<U32>(std::begin(DeviceFamilies::kAcceptedCores), std::end(DeviceFamilies::kAcceptedCores)));
    m_model->SetDeviceList(devices);
}

DEVICE_SELECTION ShowDeviceSelectionDialog(QString& selectionXml, bool bigEndian, const QString& deviceName)
{
    CDeviceSelectionDialog dialog(Gui::GetMainWindow());
    dialog.OfferDatabaseDevices();
    if (!selectionXml.isEmpty())
        dialog.SetSelectionXml(selectionXml);
    else if (bigEndian)
        dialog.ui->comboBoxEndian->setCurrentIndex(1);
    // After the text: the name wins over the text's device.
    if (!deviceName.isEmpty()) dialog.SelectDeviceByName(deviceName);
    Prompt::ExecDialog(&dialog);
    const DEVICE_SELECTION result = dialog.GetResult();
    // The text is replaced as a whole by the TargetDevice fragment, so other sections of a
    // settings text do not survive in it. After a cancel it is left as it was.
    if (result.accepted && !selectionXml.isEmpty()) selectionXml = dialog.GetSelectionXml();
    return result;
}
