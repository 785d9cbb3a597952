/*
 * Shows the start dialog and reports how the user wants to begin: 0 for an empty start, 1 for a
 * new project, 2 for loading an existing one, 3 for a recent project together with its path. Run
 * drives it all: it builds the dialog on the stack, fills the recent menu, applies the font,
 * executes the dialog and then reads the result. The button and menu slots all end in Choose,
 * which stores the choice and closes the dialog. The recent menu doubles as storage, since the
 * text of its entries is the project path handed back.
 */
#include "gui/main/WelcomeScreen.h"
#include "ui_WelcomeScreen.h"

#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace {

// Weights on the old scale (50 normal, 75 bold), as the form gives them.
constexpr int kNormalWeight = 50;
constexpr int kBoldWeight = 75;

bool IsHeavy(const QWidget* widget)
{
    // The weight is converted to the old scale before comparing, so 50 is not heavy and 75 is.
    return Gui::FromQtWeight(widget->font().weight()) > kNormalWeight;
}

// The font in bold for heavy widgets, unchanged for the others.
QFont WeightedLike(const QFont& font, bool heavy)
{
    QFont weighted = font;
    // The font's own slant is passed back in, so making it bold does not drop an italic.
    if (heavy) Gui::SetWeightAndSlant(weighted, kBoldWeight, font.italic());
    return weighted;
}

} // namespace

CWelcomeScreen::CWelcomeScreen(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::WelcomeScreen>())
{
    Init();
    ConnectSignals();
}

// Defaulted here and not in the class, because destroying the unique_ptr needs the complete
// Ui::WelcomeScreen type from ui_WelcomeScreen.h.
CWelcomeScreen::~CWelcomeScreen() = default;

void CWelcomeScreen::Init()
{
    ui->setupUi(this);
    Action::LinkWindowActions(this);
    setObjectName(QStringLiteral("WelcomeScreen"));
    // The common look gives every child the plain application font; the form's bold title
    // stays bold.
    QList<QWidget*> heavy;
    for (QWidget* child : findChildren<QWidget*>())
        if (IsHeavy(child)) heavy << child;
    // The heavy list must be complete before this call, as the form's weights can no longer be
    // read from the children afterwards.
    Gui::SetupDialog(this);
    for (QWidget* child : heavy)
        child->setFont(WeightedLike(child->font(), true));

    QPushButton* const buttons[] = {ui->buttonStartEmpty, ui->buttonCreateNew, ui->buttonLoadExisting,
                                    ui->buttonLoadRecent};
    // Three text lines high, measured after the common look has set the font: a line spacing of 16
    // gives 48 pixels.
    const int minHeight = 3 * QFontMetrics(ui->buttonCreateNew->font()).lineSpacing();
    for (QPushButton* button : buttons)
        button->setMinimumHeight(minHeight);

    QPalette palette = ui->frameButtons->palette();
    palette.setColor(QPalette::Window, Gui::GetWindowColor());
    ui->frameButtons->setPalette(palette);
    ui->buttonDropDown->setPalette(ui->buttonLoadRecent->palette());

    m_recentMenu = new QMenu(this);

    // The icons sit 10 pixels in from the buttons' left edges.
    for (QPushButton* button : buttons) {
        QImage image = button->icon().pixmap(QSize(16, 16)).toImage();
        Gui::PadImageLeft(image, Qt::transparent);
        button->setIcon(QIcon(QPixmap::fromImage(image)));
        // The icon size follows the padded image; left at 16 by 16, the wider picture would be
        // scaled down to fit.
        button->setIconSize(image.size());
    }

    adjustSize();
    // Widens the fitted size by a tenth, so 400 becomes 440, while height 0 asks for the smallest
    // height the dialog allows.
    resize(int(width() * 1.1), 0);

    // Stays disabled until SetRecentProjects has put at least one entry into the menu.
    ui->buttonDropDown->setEnabled(false);
    Gui::SetBackgroundFromPalette(ui->buttonDropDown, QPalette::Button);
    // The setFocus call in showEvent is passed on to this button, so pressing Return right after
    // opening acts as a click on it.
    setFocusProxy(ui->buttonLoadRecent);
}

void CWelcomeScreen::ConnectSignals()
{
    connect(ui->buttonStartEmpty, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonStartEmptyClicked);
    connect(ui->buttonCreateNew, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonCreateNewClicked);
    connect(ui->buttonLoadExisting, &QPushButton::clicked, this,
            &CWelcomeScreen::OnButtonLoadExistingClicked);
    connect(ui->buttonLoadRecent, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonLoadRecentClicked);
    connect(ui->buttonDropDown, &QToolButton::clicked, this,
            &CWelcomeScreen::OnButtonLoadRecentDropDownIndicatorClicked);
}

void CWelcomeScreen::SetRecentProjects(const QStringList& projects)
{
    // Entries are appended in the order given, and OnButtonLoadRecentClicked takes the first as
    // its default, so the preferred project has to lead the list.
    for (const QString& path : projects)
        m_recentMenu->addAction(path);
    // The unique connection keeps a repeated call from running the slot twice for one click.
    connect(m_recentMenu, &QMenu::triggered, this, &CWelcomeScreen::OnMenuItemRecentProjectClicked,
            Qt::UniqueConnection);
    ui->buttonDropDown->setEnabled(!m_recentMenu->actions().isEmpty());
}

void CWelcomeScreen::ApplyFont(const QFont& font)
{
    for (QWidget* child : findChildren<QWidget*>())
        child->setFont(WeightedLike(font, IsHeavy(child)));
}

int CWelcomeScreen::Run(QWidget* parent, const QStringList& recentProjects, const QFont& font,
                        QString* project)
{
    CWelcomeScreen screen(parent);
    screen.SetRecentProjects(recentProjects);
    screen.ApplyFont(font);
    Prompt::ExecDialog(&screen);
    // Read after the dialog has finished and while it still exists on the stack; callers that do
    // not need the path may pass null.
    if (project) *project = screen.GetSelectedProject();
    return screen.GetChoice();
}

void CWelcomeScreen::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    Gui::CenterOnParent(this);
    setFocus();
}

void CWelcomeScreen::keyPressEvent(QKeyEvent* event)
{
    // Return clicks the focused button visibly; nothing else reaches the dialog's own handling,
    // so Escape does not close it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QAbstractButton*>(focusWidget())) button->animateClick();
    }
    event->accept();
}

void CWelcomeScreen::OnButtonLoadRecentDropDownIndicatorClicked()
{
    const int height = ui->buttonLoadRecent->height();
    // The menu opens 50 pixels in from the button's left edge and a quarter of its height above
    // the bottom: for a height of 48 that is y = 36, so it overlaps the button slightly.
    Prompt::ExecMenu(m_recentMenu, ui->buttonLoadRecent->mapToGlobal(QPoint(50, height - height / 4)));
}

void CWelcomeScreen::OnMenuItemRecentProjectClicked(QAction* action)
{
    if (action) Choose(3, action->text());
}

void CWelcomeScreen::OnButtonStartEmptyClicked()
{
    Choose(0);
}

void CWelcomeScreen::OnButtonCreateNewClicked()
{
    Choose(1);
}

void CWelcomeScreen::OnButtonLoadExistingClicked()
{
    Choose(2);
}

void CWelcomeScreen::OnButtonLoadRecentClicked()
{
    const QList<QAction*> entries = m_recentMenu->actions();
    // With no recent project the button acts like an empty start, so the caller never gets choice
    // 3 without an entry behind it.
    if (entries.isEmpty())
        Choose(0);
    else
        Choose(3, entries.first()->text());
}

void CWelcomeScreen::Choose(int choice, const QString& project)
{
    // Both results are stored before close(), because Run reads them as soon as the dialog ends.
    m_choice = choice;
    m_project = project;
    close();
}
