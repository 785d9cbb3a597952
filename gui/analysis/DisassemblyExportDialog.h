#pragma once

#include "app/AddrRange.h"
#include "app/Types.h"
#include "gui/framework/Dialog.h"

#include <QString>

#include <memory>
#include <vector>

namespace Ui {
class DisassemblyExportDialog;
}
namespace ExportFile {
class CWriter;
}
class QComboBox;
class QTimer;

// "Export Disassembly Data": the disassembly of every program function, of one function or of an
// address range written as CSV, one row per instruction with its address, encoding, size,
// instruction set, mnemonic, operands, label and source line. The device thread disassembles the
// ranges first; the rows then come from the instruction cache. GUI thread only.
class CDisassemblyExportDialog : public CDialog
{
    Q_OBJECT

public:
    struct CInput
    {
        int entity = 0;
        QString path;
        QString function;
        U32 start = 0;
        U32 end = 0;
    };

    static constexpr int kValidateIntervalMs = 100;
    // A range ends after this many rows; the device is asked for no more bytes than they can take.
    static constexpr U32 kMaxRangeRows = 30000;
    static constexpr U32 kMaxJobRangeBytes = kMaxRangeRows * 4;
    static constexpr U32 kJobWaitMs = 60000;

    explicit CDisassemblyExportDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CDisassemblyExportDialog() override;

    // Writes "0x" and the upper-case hexadecimal values into the two address boxes.
    virtual void SetAddressRange(U32 start, U32 end);
    // The function box, searched by exact case-sensitive text.
    QComboBox* GetFunctionBox() const;

    // 0 all program functions, 1 one function, 2 an address range.
    int GetEntity() const;
    // {start, end - start} of the address boxes; {0, 0} when either is no hexadecimal number.
    CAddrRange GetAddressRange() const;
    CInput GetInput() const;
    QAddrRanges GetExportRanges() const;
    // The {start, end} pairs of the disassembly job: each range cut to what its rows can need.
    static std::vector<U32> GetJobRanges(const QAddrRanges& ranges);
    void FillFunctionList();
    static QString GetDefaultFileName();
    QString GetDefaultDirectory() const;
    QString GetDefaultFilePath() const;
    void LoadSettings();
    void SaveSettings();
    // Disassembles the ranges on the device thread and writes the file.
    void Export();
    // The CSV rows of the ranges from the instruction cache, header first.
    static void WriteRows(ExportFile::CWriter& writer, const QAddrRanges& ranges);

public slots:
    void accept() override;
    void OnExportEntityChanged();
    void OnButtonSelectFileClicked();
    void OnValidateTimerTimeout();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTimer* m_validateTimer = nullptr;
    QString m_defaultDirectory;
    std::unique_ptr<Ui::DisassemblyExportDialog> ui;
};
