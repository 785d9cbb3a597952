#pragma once

#include <QGroupBox>
#include <QList>

#include <memory>

namespace Ui {
class ColorBox;
}
class QComboBox;
class QFrame;

// Edits colours of the colour table: a combo of display names, the colour shown beside it, a
// dialog to choose and a reset. Every change is stored as a preference and run as Edit.Color.
class CColorBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit CColorBox(QWidget* parent = nullptr);
    ~CColorBox() override;

    void SetColors(QList<int> ids);
    // The id of the current item; -1 when there is none.
    int GetColorIndex();
    void SetColor(int id, QColor colour);

    // The id (user data) of a combo's current item; -1 when there is none.
    static int GetItemId(const QComboBox* combo);
    // The row's fixed height: the application font's line height plus 10, at least the combo's
    // size hint plus 2.
    static void FixRowHeight(QFrame* row, const QComboBox* combo);

    std::unique_ptr<Ui::ColorBox> ui;

public slots:
    void OnButtonSelectColorClicked();
    void OnButtonResetColorClicked();
    void OnCurrentColorChanged();

private:
    void ConnectSignals();
};
