#pragma once

#include <QGroupBox>
#include <QList>

#include <memory>

namespace Ui {
class FontBox;
}

// Edits fonts of the font table: a combo of the given fonts in the page's order, the font's text,
// a dialog to choose and a reset. Every change is stored as a preference and run as Edit.Font.
class CFontBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit CFontBox(QWidget* parent = nullptr);
    ~CFontBox() override;

    void SetFontIds(QList<int> ids);
    void SetFont(int id, QFont font);

    std::unique_ptr<Ui::FontBox> ui;

public slots:
    void OnButtonSelectFontClicked();
    void OnButtonResetFontClicked();
    void OnCurrentFontChanged();

private:
    void ConnectSignals();
};
