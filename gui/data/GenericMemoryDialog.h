#pragma once

#include "app/Types.h"
#include "gui/framework/FieldsDialog.h"

// The memory load, save and fill dialog: a file and a target address. In load mode it is window
// modal and starts with the given file.
class CGenericMemoryDialog : public CFieldsDialog
{
    Q_OBJECT

public:
    explicit CGenericMemoryDialog(QWidget* parent = nullptr);

    // Runs the dialog for loading the file; true when accepted with a file and a valid address.
    virtual bool ExecLoad(const QString& file);
    QString GetFile() const { return m_file; }
    U32 GetAddress() const { return m_address; }

private:
    QString m_file;
    U32 m_address = 0;
};
