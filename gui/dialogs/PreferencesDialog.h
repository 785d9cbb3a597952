#pragma once

#include "gui/framework/FieldsDialog.h"

// The preferences dialog. It opens at the page used last and reports the page it showed, and
// whether it closed itself to be opened again (after the application font changed).
class CPreferencesDialog : public CFieldsDialog
{
    Q_OBJECT

public:
    explicit CPreferencesDialog(QWidget* parent = nullptr);

    void SetPage(int page) { m_page = page; }
    // The page shown; -1 when none.
    int GetPage() const { return m_page; }
    bool WantsReopen() const { return m_wantsReopen; }

private:
    int m_page = -1;
    bool m_wantsReopen = false;
};
