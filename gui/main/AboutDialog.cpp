#include "gui/main/AboutDialog.h"
#include "ui_AboutDialog.h"

#include "app/App.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "gui/framework/Prompter.h"
#include "script/Action.h"

#include <QFontInfo>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

// The logo is as wide as this text in the browser's font, and half as high.
constexpr char kLogoWidthText[] = "Software for debugging ARM microcontroller";
static_assert(sizeof(kLogoWidthText) - 1 == 42);
constexpr int kInfoLines = 17;

// The template's body font. Read back under it, the document keeps every size the template
// states; under another default Qt drops the sizes equal to that default.
constexpr char kTemplateFamily[] = "MS Shell Dlg 2";
constexpr double kTemplatePointSize = 7.8;

// The bold spans of the template end their style with this, and their text follows the
// closing of the style attribute: "weight:600;\">".
constexpr char kBoldStyle[] = "weight:600";
constexpr int kBoldTextOffset = 13;

int PointSizeOf(const QFont& font)
{
    return font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
}

// The text of the bold span whose style match is at or after `from`; empty when there is none.
// `next` is where the following search starts.
QString BoldSpanText(const QString& html, qsizetype from, qsizetype* next)
{
    const qsizetype match = html.indexOf(QLatin1String(kBoldStyle), from);
    if (match < 0) return QString();
    const qsizetype start = match + kBoldTextOffset;
    *next = start;
    const qsizetype end = html.indexOf(QLatin1Char('<'), start);
    return end < 0 ? QString() : html.mid(start, end - start);
}

// The template's text as Qt writes it, with sizes, family, version, date and title filled in.
QString EditTemplate(QString html)
{
    // The template's 9 and 11 point texts follow the application font, in one pass so that no
    // size written here is changed again.
    const QFont& appFont = Gui::GetFont(Gui::FONT_APP);
    const int size = PointSizeOf(appFont);
    static const QRegularExpression sizes(QStringLiteral("11pt|9pt"));
    QString sized;
    qsizetype done = 0;
    for (QRegularExpressionMatchIterator it = sizes.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        sized += QStringView(html).mid(done, match.capturedStart() - done);
        sized += QString::number(match.captured() == QLatin1String("11pt") ? size + 2 : size) +
                 QStringLiteral("pt");
        done = match.capturedEnd();
    }
    sized += QStringView(html).mid(done);
    html = sized;

    html.replace(QLatin1String(kTemplateFamily), appFont.family());

    // The placeholders are the texts of the two bold spans. A template without them keeps its text.
    qsizetype next = 0;
    const QString versionHolder = BoldSpanText(html, 0, &next);
    const QString dateHolder = versionHolder.isEmpty() ? QString() : BoldSpanText(html, next, &next);
    if (!versionHolder.isEmpty()) html.replace(versionHolder, App::GetVersionString());
    if (!dateHolder.isEmpty()) html.replace(dateHolder, App::GetBuildDate());

    html.replace(QStringLiteral("Zelvo"), CAboutDialog::GetProductTitle());
    return html;
}

} // namespace

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::AboutDialog>())
{
    ui->setupUi(this);
    Action::LinkWindowActions(this);
    Gui::SetupDialog(this);

    QTextBrowser* info = ui->textBrowserInfo;
    const QFontMetrics metrics(info->font());
    const int logoWidth = metrics.horizontalAdvance(QLatin1String(kLogoWidthText));
    ui->labelHalvik->setFixedWidth(logoWidth);
    ui->labelHalvik->setFixedHeight(logoWidth / 2);
    info->setFixedHeight(kInfoLines * metrics.lineSpacing());

    QFont templateFont{QLatin1String(kTemplateFamily)};
    templateFont.setPointSizeF(kTemplatePointSize);
    info->document()->setDefaultFont(templateFont);
    const QString html = EditTemplate(info->document()->toHtml());
    info->document()->setDefaultFont(info->font());
    info->setHtml(html);

    Gui::SetBackgroundFromPalette(info, QPalette::Window);
    adjustSize();
    resize(sizeHint().width(), height());
}

CAboutDialog::~CAboutDialog() = default;

void CAboutDialog::Run(QWidget* parent)
{
    CAboutDialog dialog(parent);
    connect(dialog.ui->buttonClose, &QPushButton::released, &dialog, &QWidget::close);
    Prompt::ExecDialog(&dialog);
}

QString CAboutDialog::GetProductTitle()
{
#if defined(Q_PROCESSOR_X86_64)
    const QString architecture = QStringLiteral("x64");
#else
    const QString architecture = QSysInfo::buildCpuArchitecture();
#endif
    return QStringLiteral("Zelvo (") + architecture + QStringLiteral(") ");
}
