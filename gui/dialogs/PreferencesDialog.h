#pragma once

#include "app/Types.h"
#include "gui/framework/Dialog.h"

#include <QList>
#include <QString>

#include <memory>

class QTreeWidget;
class QTreeWidgetItem;
namespace Ui {
class PreferencesDialog;
}

// One page of the preferences: its title, its index in the page stack and the rows its boxes
// show (system-variable indices, colour ids, font ids).
struct PREF_PAGE_INFO
{
    QString title;
    int id;
    QList<int> variableIds;
    QList<int> colorIds;
    QList<int> fontIds;
};

// The preferences: a tree of pages beside the page shown. Every box applies its change at once,
// so OK and Cancel only close. A change of the application font closes the dialog too, with the
// font-changed flag set, so that the caller opens it again in the new font.
class CPreferencesDialog : public CDialog
{
    Q_OBJECT

public:
    explicit CPreferencesDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CPreferencesDialog() override;

    // Runs the dialog modally through the prompter; true when it was accepted.
    bool Run();
    // The page of a tree item by its texts; -1 for none.
    static int GetPageId(const QTreeWidgetItem* item);
    // The tree item of the page; null when none.
    QTreeWidgetItem* FindPageItem(int pageId) const;
    // The tree of pages: its current item is the page shown.
    QTreeWidget* GetTreeWidget() const;
    bool IsFontChanged() const { return m_fontChanged; }
    U32 GetRecentPageId() const { return m_recentPageId; }
    const QList<PREF_PAGE_INFO>& GetPages() const { return m_pages; }

    std::unique_ptr<Ui::PreferencesDialog> ui;

public slots:
    void OnCurrentTreeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void OnButtonAcceptClicked();
    void OnButtonRejectClicked();
    void OnApplicationFontChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreatePages();
    void Init();
    void ConnectSignals();
    void LoadRecentPage();
    QString RecentPageKey() const;
    void ShowPage(QTreeWidgetItem* item, int pageId);

    bool m_fontChanged = false;
    U32 m_recentPageId = 0xFFFFFFFF;
    QList<PREF_PAGE_INFO> m_pages;
};
