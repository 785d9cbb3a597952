#pragma once

#include "gui/framework/FieldsDialog.h"

#include <QStringList>

// The new project wizard. When the user finishes it, it hands over the command lines of the new
// project.
class CProjectWizard : public CFieldsDialog
{
    Q_OBJECT

public:
    explicit CProjectWizard(QWidget* parent = nullptr);

signals:
    void Finished(QStringList& commandLines);
};
