#pragma once

#include <QFrame>
#include <QPixmap>
#include <QStringList>

class QComboBox;

// A frame around a combo box that keeps the icon of the combo's current item as its pixmap.
class CComboBox : public QFrame
{
    Q_OBJECT

public:
    explicit CComboBox(QComboBox* comboBox, QWidget* parent = nullptr);

    // The texts of all items in order; empty for a null combo.
    static QStringList GetItemTexts(const QComboBox* comboBox);

    const QPixmap& GetPixmap() const { return m_pixmap; }

public slots:
    void OnCurrentIndexChanged(int index);

private:
    QComboBox* m_comboBox;
    QPixmap m_pixmap;
};
