/*
 * Lets the user choose what part of the loaded program to report, in which format and to which
 * file, and starts the export once accepted. The scope buttons steer the rest: they show or hide
 * the tree, set the tree model's scope and, through IsItemIncluded, decide which modules and
 * functions are written. GetFigures takes a function's numbers from the code profile model and
 * falls back to counting over its address range. A timer keeps the OK button in step with the path
 * and the ticks, and accept relies on that, as it checks neither itself.
 */
#include "gui/analysis/CodeProfileExportDialog.h"
#include "ui_CodeProfileExportDialog.h"

#include "app/NumberText.h"
#include "elf/ElfWrap.h"
#include "elf/ICacheTable.h"
#include "gui/analysis/CodeProfileExportDataModel.h"
#include "gui/analysis/CodeProfileWindow.h"
#include "gui/analysis/ExportFile.h"
#include "gui/analysis/Profile.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/ItemDelegate.h"
#include "gui/framework/Look.h"
#include "gui/framework/MenuSeparator.h"
#include "gui/framework/PopupMenu.h"
#include "gui/framework/Prompter.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

CCodeProfileExportDialog::CCodeProfileExportDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags), ui(std::make_unique<Ui::CodeProfileExportDialog>())
{
    ui->setupUi(this);
    Gui::SetupDialog(this);
    EqualizeButtonWidths(ui->buttonBox);
    ui->frameFile->setFixedHeight(ui->frameFile->sizeHint().height() + 2);
    // The tree view is the model's parent and so deletes it. The model must exist before the radio
    // buttons are connected, because OnExportScopeChanged and ValidateInput dereference it.
    m_model = new CCodeProfileExportDataModel(ui->treeView);
    ui->treeView->setModel(m_model);

    for (QRadioButton* button :
         {ui->radioButtonApplication, ui->radioButtonSelectedFiles, ui->radioButtonSelectedFuncs})
        connect(button, &QRadioButton::toggled, this, &CCodeProfileExportDialog::OnExportScopeChanged);
    for (QRadioButton* button : {ui->radioButtonFormatText, ui->radioButtonFormatCSV})
        connect(button, &QRadioButton::toggled, this, &CCodeProfileExportDialog::OnOutputFormatChanged);
    connect(ui->buttonSelectFile, &QToolButton::clicked, this,
            &CCodeProfileExportDialog::OnButtonSelectFileClicked);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &CCodeProfileExportDialog::accept);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &CCodeProfileExportDialog::reject);
    LoadSettings();

    // None of the connections made here reports a typed path or a ticked row, so ValidateInput
    // polls for both; the OK button can lag behind a change by about half a second.
    m_validateTimer = new QTimer(this);
    m_validateTimer->setInterval(kValidateIntervalMs);
    connect(m_validateTimer, &QTimer::timeout, this, &CCodeProfileExportDialog::ValidateInput);
    m_validateTimer->start();
    // Called directly because the button checked at the start may not emit toggled; this brings
    // tree visibility, indentation and model scope in line with it.
    OnExportScopeChanged();

    ui->treeView->setHeaderHidden(true);
    ui->treeView->setSortingEnabled(true);
    if (auto* delegate = qobject_cast<CItemDelegate*>(ui->treeView->itemDelegate()))
        delegate->SetGridLines(false, false);
    ui->treeView->setAutoScroll(true);
    m_model->Rebuild();
    ValidateInput();
}

CCodeProfileExportDialog::~CCodeProfileExportDialog()
{
    // Only an accepted dialog saves its path. The field is still readable, since ui and the child
    // widgets are destroyed after this body.
    if (GetResult() == QDialog::Accepted) SaveSettings();
}

int CCodeProfileExportDialog::GetScope() const
{
    if (ui->radioButtonApplication->isChecked()) return 0;
    if (ui->radioButtonSelectedFuncs->isChecked()) return 1;
    if (ui->radioButtonSelectedFiles->isChecked()) return 2;
    return 0;
}

// In scope 1 a module is included as soon as one of its functions is ticked, while a function
// needs its own tick. In scope 2 a function follows its module, found through parentRow; a
// parentRow of -1 or past the end excludes it.
bool CCodeProfileExportDialog::IsItemIncluded(const CCodeProfileExportItem& item) const
{
    const bool module = item.kind == CCodeProfileExportItem::kKindModule;
    switch (GetScope()) {
    case 1:
        return module ? m_model->CountCheckedChildren(item.key) > 0 : item.checkState == 2;
    case 2: {
        if (module) return item.checkState == 2;
        const QList<CCodeProfileExportItem>& modules = m_model->GetModules();
        return item.parentRow >= 0 && item.parentRow < modules.size() &&
               modules[item.parentRow].checkState == 2;
    }
    default:
        return true;
    }
}

const CCodeProfileDataModel* CCodeProfileExportDialog::ProfileModel() const
{
    if (m_profileModel) return m_profileModel;
    CCodeProfileWindow* window = CCodeProfileWindow::GetInstance();
    return window ? window->GetProfileModel() : nullptr;
}

// The profile model is asked first. A zero handle, no model or no entry leads to the count over
// the range, and an item without a usable range gets six zeros.
CCodeProfileExportDialog::CFigures
CCodeProfileExportDialog::GetFigures(const CCodeProfileExportItem& item) const
{
    CFigures figures;
    if (item.handle != 0) {
        // FindItem is given a 32-bit key, so the handle is folded: its low half XORed with the low
        // 32 bits of handle >> 31. For 0x180000001 that is 0x80000001 ^ 3 = 0x80000002.
        if (const CCodeProfileDataModel* model = ProfileModel()) {
            // Read at once: the model may be rebuilt while events are processed between rows.
            const CCodeProfileItem& found = model->FindItem(U32(item.handle) ^ U32(item.handle >> 31));
            if (!found.IsNull()) {
                figures.lineCount = found.GetLineCount();
                figures.coveredLineCount = found.coveredLineCount;
                figures.instCount = found.instCount;
                figures.coveredInstCount = found.coveredInstCount;
                figures.runCount = found.runCount;
                figures.fetchCount = found.fetchCount;
                return figures;
            }
        }
    }
    const CAddrRange& range = item.range;
    // A start of 0 alone does not rule an item out; it is still counted if its size is not 0.
    if (range.start == 0xFFFFFFFF || (range.start == 0 && range.size == 0)) return figures;
    const U32 end = range.GetEnd();
    // Clamped before the cast, as a negative count would otherwise become a huge unsigned one.
    figures.lineCount = U64(std::max(0, ElfWrap::GetRangeCodeLineCount(range)));
    figures.coveredLineCount = Profile::GetRangeCoveredLineCount(range.start, end);
    figures.instCount = ICACHE_CountInstructions(range.start, end);
    figures.coveredInstCount = Profile::GetRangeCoveredInstCount(range.start, end);
    // The run count is the fetch count of the function's first address alone, whereas fetchCount
    // covers the whole range.
    figures.runCount = Profile::GetFetchCount(range.start);
    figures.fetchCount = Profile::GetRangeFetchCount(range.start, end);
    return figures;
}

// ---- Settings and the default path ----------------------------------------------------------------

QString CCodeProfileExportDialog::GetDefaultFileName()
{
    return QStringLiteral("Zelvo_CP_") + Util::FormatDate(ExportFile::Today()) + QStringLiteral(".txt");
}

QString CCodeProfileExportDialog::GetDefaultDirectory() const
{
    return m_defaultDirectory;
}

QString CCodeProfileExportDialog::GetDefaultFilePath() const
{
    return ExportFile::DefaultPath(GetDefaultDirectory(), GetDefaultFileName());
}

void CCodeProfileExportDialog::LoadSettings()
{
    m_defaultDirectory = ExportFile::LoadDefaultDirectory(objectName());
}

void CCodeProfileExportDialog::SaveSettings()
{
    ExportFile::SaveDefaultDirectory(objectName(), ui->editBoxFile->text());
}

// ---- Dialog behaviour ------------------------------------------------------------------------------

void CCodeProfileExportDialog::ShowTreeGroup(bool show)
{
    // Equality of isHidden and show means a change is needed; leaving early otherwise keeps the
    // height from growing again on repeated calls. isVisible would not do, as it is false for
    // every child until the dialog itself is shown.
    if (ui->groupBoxTreeView->isHidden() != show) return;
    ui->groupBoxTreeView->setVisible(show);
    if (show) {
        resize(width(), int(height() * 1.3333));
        return;
    }
    const int currentWidth = width();
    // The width is pinned while the layout is recomputed, so that shrinking to the minimum height
    // leaves it unchanged; the pin is released afterwards so the dialog can be narrowed again.
    setMinimumWidth(currentWidth);
    layout()->activate();
    resize(currentWidth, minimumSizeHint().height());
    setMinimumWidth(0);
}

// Switching buttons emits toggled for the one going off and the one coming on, so this runs twice
// per change and has to give the same result both times.
void CCodeProfileExportDialog::OnExportScopeChanged()
{
    const int scope = GetScope();
    ShowTreeGroup(scope != 0);
    ui->treeView->setIndentation(scope == 1 ? 12 : 0);
    m_model->SetScope(scope);
    ValidateInput();
}

void CCodeProfileExportDialog::OnOutputFormatChanged()
{
    QString path = ui->editBoxFile->text();
    if (path.isEmpty()) return;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0) path.truncate(dot);
    path += ui->radioButtonFormatText->isChecked() ? QStringLiteral(".txt") : QStringLiteral(".csv");
    ui->editBoxFile->setText(path);
}

void CCodeProfileExportDialog::OnButtonSelectFileClicked()
{
    const QString filter = ui->radioButtonFormatText->isChecked() ? QStringLiteral("Text Files (*.txt)")
                                                                  : QStringLiteral("CSV Files (*.csv)");
    const QString path = Prompt::GetSaveFileName(this, QStringLiteral("Export Code Profile Data"),
                                                 ui->editBoxFile->text(), filter);
    if (!path.isEmpty()) ui->editBoxFile->setText(path);
    ValidateInput();
}

void CCodeProfileExportDialog::ValidateInput()
{
    bool valid = ExportFile::IsWritablePath(ui->editBoxFile->text());
    const int scope = GetScope();
    // Scopes 1 and 2 need at least one ticked function or module; the whole application needs just
    // a writable path.
    if (scope == 1) valid = valid && m_model->CountCheckedFunctions() > 0;
    if (scope == 2) valid = valid && m_model->CountCheckedModules() > 0;
    if (QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok)) ok->setEnabled(valid);
}

void CCodeProfileExportDialog::ExpandAll()
{
    ui->treeView->expandAll();
}

void CCodeProfileExportDialog::CollapseAll()
{
    ui->treeView->collapseAll();
}

void CCodeProfileExportDialog::SelectAll()
{
    m_model->SelectAll();
    ValidateInput();
}

void CCodeProfileExportDialog::UnselectAll()
{
    m_model->UnselectAll();
    ValidateInput();
}

void CCodeProfileExportDialog::contextMenuEvent(QContextMenuEvent* event)
{
    if (!ui->groupBoxTreeView->isVisible() || !ui->groupBoxTreeView->geometry().contains(event->pos()))
        return;
    OnContextMenuRequested();
}

void CCodeProfileExportDialog::OnContextMenuRequested()
{
    const QPoint at = QCursor::pos();
    CPopupMenu menu(at);
    menu.addAction(QStringLiteral("Select All"), this, &CCodeProfileExportDialog::SelectAll);
    menu.addAction(QStringLiteral("Unselect All"), this, &CCodeProfileExportDialog::UnselectAll);
    Gui::AddMenuSeparator(&menu, QString());
    menu.addAction(QStringLiteral("Expand All"), this, &CCodeProfileExportDialog::ExpandAll);
    menu.addAction(QStringLiteral("Collapse All"), this, &CCodeProfileExportDialog::CollapseAll);
    Prompt::ExecMenu(&menu, at);
}

void CCodeProfileExportDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    // Each show puts the default path back, replacing text left from an earlier showing.
    ui->editBoxFile->setText(GetDefaultFilePath());
    ValidateInput();
    const int height = ui->groupBoxTreeView->isHidden() ? minimumSizeHint().height() : this->height();
    resize(50 * Gui::GetTextWidth(0, QStringLiteral("0")), height);
    Gui::CenterWidgetOn(this, Gui::GetMainWindow());
}

void CCodeProfileExportDialog::accept()
{
    m_ownResult = QDialog::Accepted;
    // The dialog closes before the export starts, but its widgets live on, so the path and the
    // format are still read from them afterwards.
    CDialog::accept();
    const QString path = ui->editBoxFile->text();
    if (ui->radioButtonFormatText->isChecked())
        ExportText(path);
    else
        ExportCSV(path);
}
