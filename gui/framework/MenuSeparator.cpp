/*
 * Appends section breaks to menus: a titled one is a widget wrapped in a QWidgetAction, an
 * untitled one is an ordinary separator action.
 */
#include "gui/framework/MenuSeparator.h"
#include "ui_MenuSeparator.h"

#include <QMenu>
#include <QWidgetAction>

CMenuSeparator::CMenuSeparator(QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::MenuSeparatorWidget>())
{
    ui->setupUi(this);
}

CMenuSeparator::~CMenuSeparator() = default;

namespace Gui {

void AddMenuSeparator(QMenu* menu, const QString& title)
{
    if (!menu || (menu->actions().isEmpty() && title.isEmpty())) return;
    if (!title.isEmpty()) {
        auto* separator = new CMenuSeparator(menu);
        separator->ui->label->setText(title);
        auto* action = new QWidgetAction(menu);
        // The action takes ownership of the widget, which therefore lives as long as the action.
        action->setDefaultWidget(separator);
        menu->addAction(action);
    } else {
        auto* action = new QAction(menu);
        action->setSeparator(true);
        menu->addAction(action);
    }
}

} // namespace Gui
