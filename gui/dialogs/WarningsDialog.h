#pragma once

#include "gui/framework/Dialog.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QAbstractButton;
class QWidget;
class Ui_WarningsDialog;

// A modal list of warning lines between a text above and a text below, with buttons to go on, to
// cancel and to open the project file for editing. The caller fills the form (texts, title,
// buttons), places the dialog at GetCenteredPos and runs it; CDialog's result then is 1 for OK or
// Ignore, 0 for Cancel and 2 for Escape.
class CWarningsDialog : public CDialog
{
    Q_OBJECT

public:
    // Opens a local file with the desktop's default program; the tests install their own.
    using DesktopOpener = std::function<bool(const QUrl&)>;

    explicit CWarningsDialog(QWidget* parent = nullptr);
    ~CWarningsDialog() override;

    // Appends one line with the exclamation icon; it can be neither selected nor edited.
    void AddWarning(const QString& text);
    // Every button gets the widest button's size hint as its minimum width; Open reads "Edit".
    void UpdateButtons();
    // Top-left corner that centres the dialog on the active window (else the mouse cursor), one
    // title-bar height higher.
    QPoint GetCenteredPos() const;

    // Null restores the desktop's own opener.
    static void SetDesktopOpener(DesktopOpener opener);

    std::unique_ptr<Ui_WarningsDialog> ui;

public slots:
    void OnButtonClicked(QAbstractButton* button);
};
