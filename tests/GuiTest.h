#pragma once

#include <QString>

class QWidget;

// Grabs the widget offscreen into "<name>.png" in the folder "screenshots" beside the test
// executable; returns the file's path, empty when it could not be written.
QString SaveWidgetPng(QWidget* widget, const QString& name);
