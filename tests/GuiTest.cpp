/*
 * Renders a widget to a picture on disk; a null widget also yields an empty path.
 */
#include "GuiTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QWidget>

QString SaveWidgetPng(QWidget* widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    // mkpath also succeeds when the folder already exists.
    if (!widget || !QDir().mkpath(folder)) return QString();
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return widget->grab().save(path, "PNG") ? path : QString();
}
