/*
 * Takes the main window through one life, from creation to closing, and reads the saved settings
 * back through a separate QSettings object. The device thread runs from creation until close.
 */
#include "gui/main/MainWindow.h"
#include "app/SysVar.h"
#include "device/Device.h"
#include "gui/framework/Colors.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(MainWindow, StartsTheDeviceAndSavesPreferencesWhenClosed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Set before the window exists, since setPath has no effect on QSettings objects already made.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());

    CMainWindow* window = CMainWindow::GetInstance();
    EXPECT_EQ(QCoreApplication::organizationName(), "Halvik");
    EXPECT_EQ(QCoreApplication::applicationName(), "Zelvo");
    EXPECT_TRUE(CDevice::GetInstance()->IsDeviceThreadRunning());

    ASSERT_EQ(SYSVAR_SetValue(SYSVAR_GetInfo(PREF_TAB_SPACING), 5, true), 0);
    Gui::SetColorValue(Gui::COLOR_PC_ACTIVE, 0xFF0000AA, true);
    window->show();
    window->close();
    EXPECT_FALSE(CDevice::GetInstance()->IsDeviceThreadRunning());

    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Halvik", "Zelvo");
    EXPECT_EQ(settings.value("AppData/Preferences/Preferences/PREF_TAB_SPACING").toInt(), 5);
    // The alpha byte is dropped: 0xFF0000AA is stored as #0000aa.
    EXPECT_EQ(settings.value("AppData/Preferences/Colors/COLOR_PC_ACTIVE").toString(), "#0000aa");
    CMainWindow::DeleteInstance();
}

} // namespace
