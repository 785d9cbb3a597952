/*
 * Asks for one line of text or one entry of a combo box. GetText and GetItem show the matching
 * editor, lay out and place the dialog, run it through Prompt::ExecDialog and read the editor only
 * when GetResult gives 1. The button slots set m_ownResult before they close the dialog. The
 * application-wide event filter at the end is independent of the dialog and remembers the repeat
 * state of the last key event.
 */
#include "gui/framework/InputDialog.h"
#include "ui_InputDialog.h"

#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>

CInputDialog::CInputDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags), ui(std::make_unique<Ui::InputDialog>())
{
    ui->setupUi(this);
    ui->frameHelp->hide();
    Gui::SetupDialog(this);
    ShowInput(true);
    DoLayout();
    Place();
    connect(ui->lineEdit, &QLineEdit::textChanged, this, &CInputDialog::OnTextValueChanged);
    connect(ui->lineEdit, &QLineEdit::textChanged, this, &CInputDialog::TextValueChanged);
    connect(ui->buttonBox, &QDialogButtonBox::accepted, this, &CInputDialog::OnAcceptButtonClicked);
    connect(ui->buttonBox, &QDialogButtonBox::rejected, this, &CInputDialog::OnRejectButtonClicked);
}

CInputDialog::~CInputDialog() = default;

void CInputDialog::SetTitle(const QString& text)
{
    QString title = text;
    title.remove(QLatin1Char('&')).remove(QStringLiteral("..."));
    setWindowTitle(title);
}

void CInputDialog::ShowInput(bool lineEdit)
{
    ui->comboBox->setVisible(!lineEdit);
    ui->lineEdit->setVisible(lineEdit);
}

QString CInputDialog::GetText()
{
    ShowInput(true);
    DoLayout();
    Place();
    if (!ui->lineEdit->text().isEmpty()) ui->lineEdit->selectAll();
    Prompt::ExecDialog(this);
    // Accepting an empty line gives an empty string too, so callers cannot tell it from a
    // cancelled dialog by isEmpty.
    return GetResult() == 1 ? ui->lineEdit->text() : QString();
}

QString CInputDialog::GetItem()
{
    ShowInput(false);
    DoLayout();
    Place();
    Prompt::ExecDialog(this);
    return GetResult() == 1 ? ui->comboBox->currentText() : QString();
}

void CInputDialog::DoLayout()
{
    const int lineHeight = Gui::GetLineHeight(Gui::FONT_APP);
    ui->lineEdit->setMinimumHeight(lineHeight + 8);
    ui->comboBox->setMinimumHeight(lineHeight + 12);
    EqualizeButtonWidths(ui->buttonBox);
    if (!ui->labelHelp->text().isEmpty())
        ui->labelHelp->setFixedHeight(ui->labelHelp->sizeHint().height() + 20);
    adjustSize();
    QCoreApplication::processEvents();
    // A size of zero is raised to the layout's minimum, which shrinks the dialog to fit. The
    // events are processed first so that the new widget heights count.
    resize(0, 0);
    QCoreApplication::processEvents();
}

void CInputDialog::Place()
{
    QPoint centre = QCursor::pos();
    const QWidget* active = QApplication::activeWindow();
    if (active && active != this && !placeAtCursor) centre = active->mapToGlobal(active->rect().center());
    const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    // The title bar is taken off because move places the window frame: centre y 500, height 200
    // and a title bar of 30 give y 370.
    move(centre.x() - width() / 2, centre.y() - height() / 2 - titleBar);
}

void CInputDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    // Place halves the final width and height, so the layout has to come first.
    DoLayout();
    Place();
}

void CInputDialog::OnTextValueChanged(QString)
{
    if (QDialogButtonBox* box = FindDialogButtonBox(this))
        if (QPushButton* ok = box->button(QDialogButtonBox::Ok)) ok->setEnabled(true);
}

void CInputDialog::OnAcceptButtonClicked()
{
    m_ownResult = 1;
    close();
}

void CInputDialog::OnRejectButtonClicked()
{
    m_ownResult = 0;
    close();
}

CInput* CInput::GetInstance()
{
    static CInput* instance = [] {
        auto* input = new CInput;
        QCoreApplication::instance()->installEventFilter(input);
        return input;
    }();
    return instance;
}

bool CInput::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        m_autoRepeat = static_cast<QKeyEvent*>(event)->isAutoRepeat();
    // False passes the event on to its receiver; the filter only watches.
    return false;
}
