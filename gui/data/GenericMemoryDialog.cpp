/*
 * Runs a modal dialog whose mode decides the wording, the icon, the usable controls and when OK is
 * enabled. The file name, or the fill value, is kept in m_fileName and UpdateControls() derives
 * the state from it, so the mode and the name must be set before that call. Address and size live
 * only as text in their fields and are parsed when read. The remembered paths are read from the
 * settings on construction, updated when OK is clicked and written back on destruction.
 */
#include "gui/data/GenericMemoryDialog.h"
#include "ui_GenericMemoryDialog.h"

#include "app/NumberText.h"
#include "files/TvFile.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"

#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>

#include <algorithm>

namespace {

const QString kMemoryDialogGroup = QStringLiteral("AppData/GenericMemoryDialog");
const QString kMemoryDialogFilter = QStringLiteral("Binary File (*.bin)");

// Stands in for both remembered paths as long as the settings hold none.
QString DefaultMemoryDataPath()
{
    return QDir::homePath() + QStringLiteral("/") + QStringLiteral("data.bin");
}

} // namespace

U32 ReadHexField(const QString& text)
{
    U64 value = 0;
    // Base 16 applies without a prefix too, so "10" reads as 16. A failed read gives 0, which a
    // caller cannot tell from a typed 0.
    return Util::ReadUnsigned(text.trimmed(), 0xFFFFFFFFull, &value, 16) ? U32(value) : 0;
}

CGenericMemoryDialog::CGenericMemoryDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags), ui(std::make_unique<Ui::GenericMemoryDialog>())
{
    ui->setupUi(this);
    Action::LinkWindowActions(this);
    setObjectName(QStringLiteral("GenericMemoryDialog"));
    Gui::SetupDialog(this);
    setModal(true);
    resize(width(), minimumSizeHint().height());

    // The labels share one width, the rows one height.
    const QFontMetrics metrics(ui->labelFile->font());
    // The widest text plus 10 pixels becomes the minimum of all three labels: widths of 30, 50 and
    // 40 give 60. As a minimum, it still lets a label grow when UpdateControls() changes its text.
    int labelWidth = 0;
    for (const QLabel* label : {ui->labelFile, ui->labelAddress, ui->labelSize})
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label->text()));
    for (QLabel* label : {ui->labelFile, ui->labelAddress, ui->labelSize})
        label->setMinimumWidth(labelWidth + 10);
    // The smallest of the three hints counts, and the file row gets one pixel more: hints of 24,
    // 22 and 23 give heights of 23, 22 and 22.
    const int rowHeight =
        std::min({ui->frameGenericValue->sizeHint().height(), ui->frameAddress->sizeHint().height(),
                  ui->frameSize->sizeHint().height()});
    ui->frameGenericValue->setFixedHeight(rowHeight + 1);
    ui->frameAddress->setFixedHeight(rowHeight);
    ui->frameSize->setFixedHeight(rowHeight);

    QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    QPushButton* cancel = ui->buttonBox->button(QDialogButtonBox::Cancel);
    ok->setDefault(true);
    ui->editBoxGenVal->setFocus();

    connect(ok, &QPushButton::clicked, this, &CGenericMemoryDialog::OnButtonLoadSaveClicked);
    connect(cancel, &QPushButton::clicked, this, &CGenericMemoryDialog::OnButtonCancelClicked);
    connect(ui->buttonSelectFile, &QToolButton::clicked, this,
            &CGenericMemoryDialog::OnButtonSelectFileClicked);
    // textEdited() reports typing only, so the setText() calls in SetFileName() and
    // UpdateControls() do not come back through these slots.
    connect(ui->editBoxGenVal, &QLineEdit::textEdited, this,
            &CGenericMemoryDialog::OnEditboxGenericValTextChanged);
    connect(ui->editBoxAddress, &QLineEdit::textEdited, this,
            &CGenericMemoryDialog::OnEditboxStartAddrTextChanged);
    connect(ui->editBoxSize, &QLineEdit::textEdited, this,
            &CGenericMemoryDialog::OnEditboxNumBytesTextChanged);

    QSettings settings;
    settings.beginGroup(kMemoryDialogGroup);
    lastSavePath = settings.value(QStringLiteral("DefaultDirSave"), DefaultMemoryDataPath()).toString();
    lastLoadPath = settings.value(QStringLiteral("DefaultDirOpen"), DefaultMemoryDataPath()).toString();
    settings.endGroup();

    adjustSize();
    resize(int(width() * 1.05), minimumSizeHint().height());
}

CGenericMemoryDialog::~CGenericMemoryDialog()
{
    // Runs after a cancel as well; the paths then keep the values they had, since only the OK
    // handler here changes them.
    QSettings settings;
    settings.beginGroup(kMemoryDialogGroup);
    settings.setValue(QStringLiteral("DefaultDirSave"), lastSavePath);
    settings.setValue(QStringLiteral("DefaultDirOpen"), lastLoadPath);
    settings.endGroup();
}

void CGenericMemoryDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    Gui::CenterOnParent(this);
}

void CGenericMemoryDialog::SetFileName(const QString& name)
{
    // Stored first, because UpdateControls() judges m_fileName and not the text of the field.
    m_fileName = name;
    ui->editBoxGenVal->setText(name);
    UpdateControls();
}

void CGenericMemoryDialog::SetStartAddr(U32 address)
{
    ui->editBoxAddress->setText(QString::number(address, 16).toUpper());
    UpdateControls();
}

U32 CGenericMemoryDialog::GetStartAddr() const
{
    return ReadHexField(ui->editBoxAddress->text());
}

U32 CGenericMemoryDialog::GetSize() const
{
    return ReadHexField(ui->editBoxSize->text());
}

void CGenericMemoryDialog::SetSize(U32 size)
{
    // Written in lower case, unlike the address: 0xABC shows as "abc". UpdateControls() is not
    // needed, as nothing it sets depends on the size.
    ui->editBoxSize->setText(QString::number(size, 16));
}

void CGenericMemoryDialog::UpdateControls()
{
    const QString extension = TvFile::GetExtension(m_fileName);
    const QFileInfo info(m_fileName);
    // isFile() is false for a directory, so a folder path does not enable loading.
    const bool exists = !m_fileName.isEmpty() && info.isFile();
    const bool dataFile = TvFile::IsDataFile(m_fileName);
    struct ModeLook
    {
        const char* title;
        const char* icon;
        const char* okText;
        const char* label;
    };
    static const ModeLook kLooks[] = {
        {"Load Memory Data", "drive-upload.png", "Load", "File:"},
        {"Save Memory Data", "drive-download.png", "Save", "File:"},
        {"Fill Memory", "paint-can-medium.png", "Fill", "Fill Value:"},
    };
    // mode is a plain U32 that callers set, so it is checked before it indexes kLooks; a larger
    // value leaves the controls as they are.
    if (mode > MODE_FILL) return;
    const ModeLook& look = kLooks[mode];
    setWindowTitle(QString::fromLatin1(look.title));
    setWindowIcon(Gui::GetIcon(QString::fromLatin1(look.icon)));
    ui->buttonSelectFile->setVisible(mode != MODE_FILL);
    QPushButton* ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    ok->setText(QString::fromLatin1(look.okText));
    // Saving asks for exactly ".bin", in lower case.
    const bool enabled = mode == MODE_LOAD   ? exists && dataFile
                         : mode == MODE_SAVE ? extension == "bin"
                                             : true;
    ok->setEnabled(enabled);
    ui->labelFile->setText(QString::fromLatin1(look.label));
    ui->editBoxSize->setEnabled(mode != MODE_LOAD);
    // While the user types, the field is left alone: setText() would move the cursor to the end
    // after each key.
    if (!ui->editBoxGenVal->hasFocus()) ui->editBoxGenVal->setText(m_fileName);
    ui->editBoxGenVal->setToolTip(m_fileName);
}

void CGenericMemoryDialog::OnButtonLoadSaveClicked()
{
    // The paths and m_ownResult are set before accept() reports the end of the dialog. Filling
    // changes neither path, because m_fileName then holds the fill value.
    if (mode == MODE_SAVE && !m_fileName.isEmpty()) lastSavePath = m_fileName;
    if (mode == MODE_LOAD && QFileInfo::exists(m_fileName)) lastLoadPath = m_fileName;
    m_ownResult = 1;
    accept();
}

void CGenericMemoryDialog::OnButtonCancelClicked()
{
    m_ownResult = 0;
    reject();
}

void CGenericMemoryDialog::OnButtonSelectFileClicked()
{
    if (mode == MODE_LOAD) {
        const QString path = Prompt::GetOpenFileName(this, QStringLiteral("Load Memory Data from..."),
                                                     m_fileName, kMemoryDialogFilter);
        // An empty path means the file prompt was cancelled; the present name stays.
        if (!path.isEmpty()) SetFileName(path);
    } else if (mode == MODE_SAVE) {
        QString path = Prompt::GetSaveFileName(this, QStringLiteral("Save Memory Data to..."), m_fileName,
                                               kMemoryDialogFilter);
        if (path.isEmpty()) return;
        // "dump" becomes "dump.bin". Another extension is kept, and UpdateControls() then leaves
        // the Save button disabled.
        if (TvFile::GetExtension(path).isEmpty()) path += QStringLiteral(".bin");
        SetFileName(path);
    }
}

void CGenericMemoryDialog::OnEditboxGenericValTextChanged(QString text)
{
    // In fill mode this text is the fill value, which callers fetch through GetFileName().
    m_fileName = text;
    UpdateControls();
}

void CGenericMemoryDialog::OnEditboxStartAddrTextChanged(QString)
{
    UpdateControls();
}

void CGenericMemoryDialog::OnEditboxNumBytesTextChanged(QString)
{
    UpdateControls();
}
