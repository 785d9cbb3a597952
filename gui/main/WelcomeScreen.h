#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

namespace Ui {
class WelcomeScreen;
}
class QAction;
class QFont;
class QMenu;

// The start-up question of how to begin: with an empty project, a new one, an existing one or a
// recent one. It keeps nothing itself: the main window hands it the recent projects and acts on
// the choice code (0 empty project, 1 new project, 2 existing project, 3 recent project, whose
// path GetSelectedProject gives). Closed from the title bar it answers 0.
class CWelcomeScreen : public QDialog
{
    Q_OBJECT

public:
    explicit CWelcomeScreen(QWidget* parent);
    ~CWelcomeScreen() override;

    // Newest first; one menu entry per path.
    void SetRecentProjects(const QStringList& projects);
    // Gives every child the font, in bold where the child's font is heavier than normal.
    void ApplyFont(const QFont& font);
    int GetChoice() const { return m_choice; }
    QString GetSelectedProject() const { return m_project; }

    // The whole question as the prompter runs it: the choice code, and the path of code 3.
    static int Run(QWidget* parent, const QStringList& recentProjects, const QFont& font, QString* project);

    std::unique_ptr<Ui::WelcomeScreen> ui;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void OnButtonLoadRecentDropDownIndicatorClicked();
    void OnMenuItemRecentProjectClicked(QAction* action);
    void OnButtonStartEmptyClicked();
    void OnButtonCreateNewClicked();
    void OnButtonLoadExistingClicked();
    void OnButtonLoadRecentClicked();

private:
    void Init();
    void ConnectSignals();
    void Choose(int choice, const QString& project = QString());

    QMenu* m_recentMenu = nullptr;
    int m_choice = 0;
    QString m_project;
};
