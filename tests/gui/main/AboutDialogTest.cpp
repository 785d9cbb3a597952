// The About box: its text fitted to the application font, the version and build date filled in,
// and OK closing on release.
#include "gui/main/AboutDialog.h"
#include "GuiTest.h"
#include "ScriptedPrompter.h"
#include "app/App.h"
#include "gui/framework/Fonts.h"
#include "ui_AboutDialog.h"

#include <QSysInfo>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace {

// The application font for one test; the small font of every widget test afterwards.
class AppFontScope
{
public:
    explicit AppFontScope(int pointSize)
    {
        QFont font = Gui::GetSmallFont();
        font.setPointSize(pointSize);
        Gui::SetFont(Gui::FONT_APP, font, false);
    }
    ~AppFontScope() { Gui::SetFont(Gui::FONT_APP, Gui::GetSmallFont(), false); }
};

struct Line
{
    QString text;
    int pointSize;
    bool bold;
    QString family;
};

// Each paragraph of the box's text with the size, weight and family it is shown in.
std::vector<Line> Lines(const CAboutDialog& dialog)
{
    std::vector<Line> lines;
    const QTextDocument* document = dialog.ui->textBrowserInfo->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextCharFormat format =
            block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat();
        const QFont font = format.font();
        lines.push_back({block.text(), font.pointSize(), font.weight() > QFont::Medium, font.family()});
    }
    return lines;
}

QString ExpectedTitle()
{
#if defined(Q_PROCESSOR_X86_64)
    return QStringLiteral("Zelvo (x64) ");
#else
    return QStringLiteral("Zelvo (") + QSysInfo::buildCpuArchitecture() + QStringLiteral(") ");
#endif
}

TEST(AboutDialogTest, TextFollowsTheApplicationFontSize)
{
    const struct
    {
        int appSize;
        int textSize;
        int titleSize;
    } cases[] = {{8, 8, 10}, {9, 9, 11}, {11, 11, 13}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.appSize);
        AppFontScope scope(c.appSize);
        CAboutDialog dialog(nullptr);
        const std::vector<Line> lines = Lines(dialog);
        ASSERT_EQ(lines.size(), 12u);
        EXPECT_EQ(lines[0].pointSize, c.titleSize);
        // Every other line, the empty ones included.
        for (size_t i = 1; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].pointSize, c.textSize) << i << " " << lines[i].text.toStdString();
            EXPECT_EQ(lines[i].family, Gui::GetFont(Gui::FONT_APP).family()) << i;
        }
    }
}

TEST(AboutDialogTest, VersionAndBuildDateInBoldUnderTheTitle)
{
    CAboutDialog dialog(nullptr);
    const std::vector<Line> lines = Lines(dialog);
    const QStringList expected{ExpectedTitle(),
                               "The Tarvo Debugger",
                               "",
                               App::GetVersionString(),
                               "",
                               "Compiled on:",
                               App::GetBuildDate(),
                               "",
                               "Software for debugging ",
                               "ARM microcontroller programs ",
                               "via Halvik's Tarvo",
                               ""};
    QStringList texts;
    for (const Line& line : lines)
        texts << line.text;
    EXPECT_EQ(texts, expected);
    ASSERT_EQ(lines.size(), 12u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].bold, i == 3 || i == 6) << i;
    EXPECT_EQ(dialog.windowTitle(), "About Zelvo");
}

// OK closes the box on its release, not on its press.
TEST(AboutDialogTest, OkClosesOnRelease)
{
    bool openAfterPress = false;
    const auto press = [&](QDialog* d) {
        QTest::mousePress(d->findChild<QPushButton*>("buttonClose"), Qt::LeftButton);
        openAfterPress = d->isVisible();
    };
    const auto release = [](QDialog* d) {
        QTest::mouseRelease(d->findChild<QPushButton*>("buttonClose"), Qt::LeftButton);
    };
    CScriptedPrompter::Get().ExpectDialog("About Zelvo", {Answer::Inspect(press), Answer::Inspect(release)});
    CAboutDialog::Run(nullptr);
    EXPECT_TRUE(openAfterPress);
    EXPECT_EQ(CScriptedPrompter::Get().dialogTitles, QStringList{"About Zelvo"});
}

// The whole text fits the box, under the logo, as a user sees it.
TEST(AboutDialogTest, TextFitsTheBox)
{
    CAboutDialog dialog(nullptr);
    dialog.show();
    QTextBrowser* info = dialog.ui->textBrowserInfo;
    EXPECT_LE(info->document()->size().height(), info->viewport()->height());
    EXPECT_LE(info->document()->idealWidth(), info->viewport()->width());
    EXPECT_FALSE(SaveWidgetPng(&dialog, QStringLiteral("AboutDialog")).isEmpty());
}

} // namespace
