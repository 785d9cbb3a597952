#pragma once

#include "gui/analysis/InstrTraceWindow.h"
#include "gui/framework/Dialog.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class QTimer;

namespace Ui {
class InstTraceExportDialog;
}

// Writes a snapshot of the instruction trace window's blocks into a CSV file: one row per traced
// instruction (runs of one PC folded into a count), block by block, newest first.
class CInstTraceExportDialog : public CDialog
{
    Q_OBJECT

public:
    using CItem = CInstrTraceWindow::CItem;
    using CItems = CInstrTraceWindow::CItems;

    explicit CInstTraceExportDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CInstTraceExportDialog() override;

    // The blocks to write; a copy, so later changes of the window do not reach the file.
    void SetItems(const CItems& items) { m_items = items; }
    QString GetFilePath() const;
    void SetFilePath(const QString& path);
    bool IsOkEnabled() const;
    static QString GetDefaultFileName();
    QString GetDefaultDirectory() const;
    QString GetDefaultFilePath() const;
    // True when a file of the path exists or can be created there (never a directory).
    static bool IsWritablePath(const QString& path);
    // Writes the header and the rows of the blocks from the instruction cache. afterBlock, when
    // set, runs after every written block with its index.
    static void WriteCsv(QIODevice& out, const CItems& items,
                         const std::function<void(int)>& afterBlock = nullptr);
    // The same text handed to write in chunks.
    static void WriteCsv(const std::function<void(const QByteArray&)>& write, const CItems& items,
                         const std::function<void(int)>& afterBlock = nullptr);
    // 0 written; -1 with the reason printed in the console.
    int Export();
    void accept() override;

public slots:
    void OnButtonSelectFileClicked();
    void OnValidateTimerTimeout();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadSettings();
    void SaveSettings();
    void PrefetchDisassembly();
    void WaitForDisassembly();

    QTimer* m_validateTimer = nullptr;
    QString m_defaultDirectory;
    CItems m_items;
    std::unique_ptr<Ui::InstTraceExportDialog> ui;
};
