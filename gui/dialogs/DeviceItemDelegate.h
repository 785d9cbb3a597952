#pragma once

#include <QItemDelegate>
#include <QString>
#include <QTimer>

class CDeviceDataProxyModel;

// The editors of the device table's filter row: an editable list of the known names for the
// manufacturer and core columns, a line edit for the others. The typed text becomes the column's
// filter once 5 ms pass without a further change.
class CDeviceItemDelegate : public QItemDelegate
{
    Q_OBJECT

public:
    // The parent is the table view; the proxy receives the filter texts.
    CDeviceItemDelegate(QObject* parent, CDeviceDataProxyModel* proxy);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // Return or Enter in an editor applies its filter at once and goes no further: the dialog's
    // default button never sees it.
    bool eventFilter(QObject* editor, QEvent* event) override;

    // The column whose filter editor was opened last, for the whole process; -1 before any.
    static int GetFilterColumn();

public slots:
    void OnFilterTextChanged();
    void OnEditorClosed(QWidget* editor);
    void UpdateFilter();

private:
    CDeviceDataProxyModel* m_proxy;
    QString m_text = QStringLiteral("*");
    QTimer m_timer;
};
