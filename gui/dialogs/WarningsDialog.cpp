#include "gui/dialogs/WarningsDialog.h"

#include "gui/framework/Look.h"
#include "script/Action.h"
#include "script/Project.h"
#include "ui_WarningsDialog.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QPushButton>
#include <QStyle>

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
    if (QPushButton* open = ui->buttonBox->button(QDialogButtonBox::Open))
        open->setText(QStringLiteral("Edit"));
}

QPoint CWarningsDialog::GetCenteredPos() const
{
    QPoint centre;
    if (const QWidget* active = QApplication::activeWindow()) {
        const QRect r = active->geometry();
        centre = QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
    } else {
        centre = QCursor::pos();
    }
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    return QPoint(centre.x() - width() / 2, centre.y() - height() / 2 - titleBar);
}

void CWarningsDialog::SetDesktopOpener(DesktopOpener opener)
{
    Opener() = std::move(opener);
}

void CWarningsDialog::OnButtonClicked(QAbstractButton* button)
{
    switch (ui->buttonBox->standardButton(button)) {
    case QDialogButtonBox::Cancel:
        reject();
        break;
    case QDialogButtonBox::Ignore:
    case QDialogButtonBox::Ok:
        accept();
        break;
    case QDialogButtonBox::Open: {
        const QUrl url = QUrl::fromLocalFile(CProject::Instance()->GetFilePath());
        if (Opener())
            Opener()(url);
        else
            QDesktopServices::openUrl(url);
        break;
    }
    default:
        break;
    }
}
