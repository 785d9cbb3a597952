/*
 * Builds the editors for the device table's filter cells and turns what is typed in them into
 * filter texts for the proxy. createEditor connects an editor's change signals to
 * OnFilterTextChanged, which keeps the text in m_text and starts m_timer; the timeout, or Return
 * caught by eventFilter, runs UpdateFilter. setEditorData notes the target column in
 * s_filterColumn, and until that has happened no text reaches the proxy.
 */
#include "gui/dialogs/DeviceItemDelegate.h"

#include "gui/dialogs/DeviceDataModel.h"
#include "gui/dialogs/DeviceDataProxyModel.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

// Process-wide: a new delegate starts without a filter column.
int s_filterColumn = -1;

constexpr int FILTER_DELAY_MS = 5;

} // namespace

CDeviceItemDelegate::CDeviceItemDelegate(QObject* parent, CDeviceDataProxyModel* proxy)
    : QItemDelegate(parent), m_proxy(proxy)
{
    s_filterColumn = -1;
    m_timer.setSingleShot(true);
    m_timer.setInterval(FILTER_DELAY_MS);
    connect(&m_timer, &QTimer::timeout, this, &CDeviceItemDelegate::UpdateFilter);
    connect(this, &QAbstractItemDelegate::closeEditor, this, &CDeviceItemDelegate::OnEditorClosed);
}

int CDeviceItemDelegate::GetFilterColumn()
{
    return s_filterColumn;
}

QWidget* CDeviceItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    const auto* model = m_proxy ? qobject_cast<const CDeviceDataModel*>(m_proxy->sourceModel()) : nullptr;
    const QStringList choices = model ? model->GetFilterChoices(index.column()) : QStringList();
    if (!choices.isEmpty()) {
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        box->setAutoFillBackground(true);
        box->setCursor(Qt::ArrowCursor);
        // The star comes first and is the current item of a fresh box; the items go in before the
        // signals are connected, so filling the box does not count as an edit.
        box->addItem(QStringLiteral("*"));
        box->addItems(choices);
        connect(box, &QComboBox::currentIndexChanged, this, &CDeviceItemDelegate::OnFilterTextChanged);
        connect(box, &QComboBox::editTextChanged, this, &CDeviceItemDelegate::OnFilterTextChanged);
        return box;
    }
    QWidget* editor = QItemDelegate::createEditor(parent, option, index);
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        connect(edit, &QLineEdit::textChanged, this, &CDeviceItemDelegate::OnFilterTextChanged);
    return editor;
}

void CDeviceItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    s_filterColumn = index.column();
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box) {
        QItemDelegate::setEditorData(editor, index);
        return;
    }
    const QString text = index.data(Qt::EditRole).toString();
    // Only a name in the same letter case selects a list item; other text goes into the edit field
    // as it was typed.
    const int item = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (item >= 0)
        box->setCurrentIndex(item);
    else
        box->setEditText(text);
}

void CDeviceItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                               const QModelIndex&) const
{
    if (qobject_cast<QComboBox*>(editor)) {
        editor->move(option.rect.topLeft());
        // The fixed size pins the box to its cell: OnFilterTextChanged calls adjustSize, which
        // would otherwise resize it to its size hint.
        editor->setFixedSize(option.rect.size());
    } else {
        editor->setGeometry(option.rect);
    }
}

bool CDeviceItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                      const QStyleOptionViewItem& option, const QModelIndex& index)
{
    return QItemDelegate::editorEvent(event, model, option, index);
}

void CDeviceItemDelegate::OnFilterTextChanged()
{
    if (auto* box = qobject_cast<QComboBox*>(sender())) {
        box->adjustSize();
        m_text = box->currentText();
    } else if (auto* edit = qobject_cast<QLineEdit*>(sender())) {
        m_text = edit->text();
    }
    // Starting a running timer begins the wait anew: changes at 0, 3 and 6 ms give one update at
    // about 11 ms.
    m_timer.start();
}

bool CDeviceItemDelegate::eventFilter(QObject* editor, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The pending timeout is dropped, or the same text would be handed over a second time.
            m_timer.stop();
            UpdateFilter();
            return true;
        }
    }
    return QItemDelegate::eventFilter(editor, event);
}

void CDeviceItemDelegate::OnEditorClosed(QWidget*) {}

void CDeviceItemDelegate::UpdateFilter()
{
    if (s_filterColumn != -1 && m_proxy) m_proxy->SetFilterText(s_filterColumn, m_text);
}
