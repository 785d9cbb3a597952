#pragma once

#include "app/Types.h"
#include "gui/framework/Dialog.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class CodeProfileExportDialog;
}
class CCodeProfileDataModel;
class CCodeProfileExportDataModel;
struct CCodeProfileExportItem;
class QTimer;
namespace ExportFile {
class CWriter;
}

// "Create Code Profile Report": the scope (whole application, selected modules or selected
// functions), the modules or functions ticked in a tree, the format (text report or CSV) and the
// output file. Accepting writes the report with the figures of the code profile model. GUI thread
// only; the report is written after the dialog closed, in the call of accept.
class CCodeProfileExportDialog : public CDialog
{
    Q_OBJECT

public:
    // The six figures of one function.
    struct CFigures
    {
        U64 lineCount = 0;
        U64 coveredLineCount = 0;
        U64 instCount = 0;
        U64 coveredInstCount = 0;
        U64 runCount = 0;
        U64 fetchCount = 0;
    };

    static constexpr int kValidateIntervalMs = 500;

    explicit CCodeProfileExportDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CCodeProfileExportDialog() override;

    // The model the figures come from; null (the default) takes the code profile window's.
    void SetProfileModel(const CCodeProfileDataModel* model) { m_profileModel = model; }
    CCodeProfileExportDataModel* GetModel() const { return m_model; }
    // 0 whole application, 1 selected functions, 2 selected modules.
    int GetScope() const;
    bool IsItemIncluded(const CCodeProfileExportItem& item) const;
    CFigures GetFigures(const CCodeProfileExportItem& item) const;

    static QString GetDefaultFileName();
    QString GetDefaultDirectory() const;
    QString GetDefaultFilePath() const;
    void LoadSettings();
    void SaveSettings();
    void ShowTreeGroup(bool show);

    // Lines of the text report, without their line feed.
    static QString MakeTitleBlock(const QString& project, const QString& application, const QDate& date);
    static QString MakeNewlines(int count);
    static QString MakeHeaderLine(const QList<int>& widths, const QStringList& texts);
    static QString MakeSeparatorLine(const QList<int>& widths);
    static QString MakeDashes(int count);
    static QString MakeCoverageRow(const QList<int>& widths, const QString& name, U64 coveredLines, U64 lines,
                                   U64 coveredInsts, U64 insts);
    static QString MakeProfileRow(const QList<int>& widths, const QString& name, U64 runCount,
                                  U64 fetchCount);
    QString MakeCoverageItemRow(const CCodeProfileExportItem& item, const QList<int>& widths,
                                CFigures& totals) const;
    QString MakeProfileItemRow(const CCodeProfileExportItem& item, const QList<int>& widths,
                               CFigures& totals) const;
    // Thousands separated by a blank: 12 345.
    static QString FormatCount(U64 value);
    static QList<int> GetCoverageColumnWidths();
    static QStringList GetCoverageHeaders();
    static QList<int> GetProfileColumnWidths();
    static QStringList GetProfileHeaders();
    static QStringList MakeModuleHeaders(const QString& name);

public slots:
    void accept() override;
    void ExpandAll();
    void CollapseAll();
    void SelectAll();
    void UnselectAll();
    void ExportCSV(QString path);
    void ExportText(QString path);
    void OnExportScopeChanged();
    void OnOutputFormatChanged();
    void OnButtonSelectFileClicked();
    void OnContextMenuRequested();
    void ValidateInput();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class CodeProfileExportTestAccess;

    // One pass over the included modules and functions in tree order; progress counts every
    // function of an included module from done on.
    void WriteRows(ExportFile::CWriter& writer, const QList<int>& widths, bool coverage, CFigures& totals,
                   int& done);
    const CCodeProfileDataModel* ProfileModel() const;

    QTimer* m_validateTimer = nullptr;
    CCodeProfileExportDataModel* m_model = nullptr;
    QString m_defaultDirectory;
    std::unique_ptr<Ui::CodeProfileExportDialog> ui;
    const CCodeProfileDataModel* m_profileModel = nullptr;
};
