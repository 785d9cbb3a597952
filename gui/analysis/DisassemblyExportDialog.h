#pragma once

#include "app/Types.h"
#include "gui/framework/FieldsDialog.h"

class QComboBox;

// The disassembly export: an address range or a function, written to a file.
class CDisassemblyExportDialog : public CFieldsDialog
{
    Q_OBJECT

public:
    explicit CDisassemblyExportDialog(QWidget* parent = nullptr);

    // Writes the range as "0x%X" into the two address fields.
    virtual void SetAddressRange(U32 start, U32 end);
    // The function box, searched by exact case-sensitive text.
    QComboBox* GetFunctionBox() const { return m_functions; }

private:
    QComboBox* m_functions = nullptr;
};
