#pragma once

#include <QGroupBox>
#include <QList>
#include <QMap>

#include <memory>

namespace Ui {
class VariableBox;
}
class QCheckBox;

// Edits preferences of the system-variable table: each on/off variable as a check box, the others
// through a name combo and a value combo. Every change is stored with its saved copy and run as
// Edit.Preference.
class CVariableBox : public QGroupBox
{
    Q_OBJECT

public:
    explicit CVariableBox(QWidget* parent = nullptr);
    ~CVariableBox() override;

    void SetVariables(QList<int> indexes);
    // The index of the current name item; -1 when there is none.
    int GetVariableIndex();

    std::unique_ptr<Ui::VariableBox> ui;
    // The check boxes of the last fill and the variable each shows.
    QMap<QCheckBox*, int> checkBoxes;

public slots:
    void OnButtonResetClicked();
    void OnItemSelected();
    void OnComboBoxValueTextChanged();
    void OnCheckBoxStateChanged();

private:
    void ConnectSignals();
};
