/*
 * Collects warnings in a list and turns button clicks into the dialog's result. The constructor
 * empties the form's list, sets the window frame and connects the whole button box to one slot,
 * which decides by standard button. Opening the project file leaves the dialog up, and a failure
 * to open it becomes one more line in the list. The opener used for that is one static shared by
 * all instances.
 */
#include "gui/dialogs/WarningsDialog.h"

#include "gui/framework/Look.h"
#include "script/Action.h"
#include "script/Project.h"
#include "ui_WarningsDialog.h"

#include <QDesktopServices>
#include <QPushButton>

namespace {

CWarningsDialog::DesktopOpener& Opener()
{
    static CWarningsDialog::DesktopOpener opener;
    return opener;
}

} // namespace

CWarningsDialog::CWarningsDialog(QWidget* parent) : CDialog(parent), ui(std::make_unique<Ui_WarningsDialog>())
{
    ui->setupUi(this);
    Action::LinkWindowActions(this);
    ui->listBox->clear();
    // CustomizeWindowHint without a close button hint asks for a title bar that has no close
    // button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint);
    setModal(true);
    UpdateButtons();
    connect(ui->buttonBox, SIGNAL(clicked(QAbstractButton*)), this, SLOT(OnButtonClicked(QAbstractButton*)));
}

CWarningsDialog::~CWarningsDialog() = default;

void CWarningsDialog::AddWarning(const QString& text)
{
    auto* item = new QListWidgetItem(Gui::GetIcon(QStringLiteral("exclamation-button.png")), text);
    item->setFlags(Qt::ItemIsEnabled);
    ui->listBox->addItem(item);
}

void CWarningsDialog::UpdateButtons()
{
    if (ui->buttonBox == nullptr) return;
    EqualizeButtonWidths(ui->buttonBox);
    // Null when the form's button box has no Open button.
    if (QPushButton* open = ui->buttonBox->button(QDialogButtonBox::Open))
        open->setText(QStringLiteral("Edit"));
}

QPoint CWarningsDialog::GetCenteredPos() const
{
    return Gui::CenterOnActiveWindow(this);
}

void CWarningsDialog::SetDesktopOpener(DesktopOpener opener)
{
    Opener() = std::move(opener);
}

void CWarningsDialog::OnButtonClicked(QAbstractButton* button)
{
    // A button added by text or role alone yields NoButton here, so the default branch leaves the
    // dialog open.
    switch (ui->buttonBox->standardButton(button)) {
    case QDialogButtonBox::Cancel:
        reject();
        break;
    case QDialogButtonBox::Ignore:
    case QDialogButtonBox::Ok:
        accept();
        break;
    case QDialogButtonBox::Open: {
        const QString path = CProject::Instance()->GetFilePath();
        const QUrl url = QUrl::fromLocalFile(path);
        const bool opened = Opener() ? Opener()(url) : QDesktopServices::openUrl(url);
        // Without a program of the desktop for the file nothing would happen: the list says so.
        if (!opened)
            AddWarning(QStringLiteral("No program of the desktop opens the project file for editing: ") +
                       path);
        break;
    }
    default:
        break;
    }
}
