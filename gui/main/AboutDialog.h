#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class AboutDialog;
}

// The About box: the logo and a short rich text with the product's title, version and build date.
// The text comes from the form's template, fitted to the application font at construction.
class CAboutDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDialog(QWidget* parent);
    ~CAboutDialog() override;

    // Shows the box modally; OK closes it when released.
    static void Run(QWidget* parent);
    // The title the template's product name becomes: the name and the build's architecture.
    static QString GetProductTitle();

    std::unique_ptr<Ui::AboutDialog> ui;
};
