#pragma once

#include "app/Types.h"
#include "gui/framework/Dialog.h"

#include <memory>

namespace Ui {
class GenericMemoryDialog;
}

// The one dialog of the bulk memory operations: a file (or, to fill, a value), a start address
// and a byte count. It touches no memory itself; callers read the fields once it was accepted.
// It remembers the last load and save paths in the settings.
class CGenericMemoryDialog : public CDialog
{
    Q_OBJECT

public:
    enum Mode : U32
    {
        MODE_LOAD = 0,
        MODE_SAVE = 1,
        MODE_FILL = 2
    };

    explicit CGenericMemoryDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CGenericMemoryDialog() override;

    void SetFileName(const QString& name);
    // In fill mode the fill value text.
    QString GetFileName() const { return m_fileName; }
    // Shown in upper-case hexadecimal without prefix or leading zeros.
    void SetStartAddr(U32 address);
    // The address field as hexadecimal ("0x" allowed); 0 when it is no number.
    U32 GetStartAddr() const;
    // The size field as hexadecimal; 0 when it is no number.
    U32 GetSize() const;
    void SetSize(U32 size);
    void UpdateControls();

    std::unique_ptr<Ui::GenericMemoryDialog> ui;
    // Set by every caller before the first UpdateControls; load until then.
    U32 mode = MODE_LOAD;
    QString lastSavePath;
    QString lastLoadPath;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void OnButtonLoadSaveClicked();
    void OnButtonCancelClicked();
    void OnButtonSelectFileClicked();
    void OnEditboxGenericValTextChanged(QString text);
    void OnEditboxStartAddrTextChanged(QString text);
    void OnEditboxNumBytesTextChanged(QString text);

private:
    QString m_fileName;
};

// A field of the dialog read as a hexadecimal number ("0x" allowed); 0 when it is none.
U32 ReadHexField(const QString& text);
