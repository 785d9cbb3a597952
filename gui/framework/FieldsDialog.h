#pragma once

#include "gui/framework/Dialog.h"

#include <QString>

class QFormLayout;
class QLineEdit;

// A small dialog of labelled text fields above OK and Cancel, run through the prompter. Derived
// dialogs add their fields and read them after an accepted run.
class CFieldsDialog : public CDialog
{
    Q_OBJECT

public:
    CFieldsDialog(QWidget* parent, const QString& objectName, const QString& title);

    // Adds a line edit of that object name under the label.
    QLineEdit* AddField(const QString& objectName, const QString& label, const QString& text = QString());
    // The trimmed text of the field; empty when there is no such field.
    QString GetField(const QString& objectName) const;
    // Runs the dialog modally through the prompter; true when it was accepted.
    bool Run();

private:
    QFormLayout* m_form = nullptr;
};
