#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class MenuSeparatorWidget;
}
class QMenu;

// A titled section line of a menu: a short line, the title and a line to the right edge.
class CMenuSeparator : public QWidget
{
    Q_OBJECT

public:
    explicit CMenuSeparator(QWidget* parent = nullptr);
    ~CMenuSeparator() override;

    std::unique_ptr<Ui::MenuSeparatorWidget> ui;
};

namespace Gui {
// A titled section line, or a plain separator without a title; a menu never starts with a plain
// separator.
void AddMenuSeparator(QMenu* menu, const QString& title);
} // namespace Gui
