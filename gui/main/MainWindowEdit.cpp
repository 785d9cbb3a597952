// The Edit commands: the configuration dialogs, and the direct changes of a system variable, a
// colour, a font and an item's display format, each handed on to every window.

#include "gui/main/MainWindow.h"

#include "app/NumberText.h"
#include "app/ScriptConst.h"
#include "app/SysVar.h"
#include "app/TextUtil.h"
#include "app/ValueText.h"
#include "device/Device.h"
#include "gui/analysis/DataGraphSettingsDialog.h"
#include "gui/data/RegisterWindow.h"
#include "gui/dialogs/PreferencesDialog.h"
#include "gui/dialogs/SysVarsEditor.h"
#include "gui/dialogs/TarvoSettingsDialog.h"
#include "gui/dialogs/TraceSettingsDialog.h"
#include "gui/framework/Colors.h"
#include "gui/framework/DockWindow.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/Prompter.h"
#include "gui/runcontrol/TerminalSettingsDialog.h"
#include "gui/runcontrol/TerminalWindow.h"
#include "gui/source/FindReplaceDialog.h"
#include "gui/source/SourceEditor.h"
#include "gui/source/SourceWindow.h"
#include "script/Action.h"

#include <QTreeWidget>

#include <algorithm>
#include <memory>

using namespace Action;

namespace {

// The preferences page made current before the dialog shows its own recent page.
constexpr int kAppearanceApplicationPage = 8;

// OnActionEditDisplayFormatTriggered accepts exactly these values, so the narrowing to U8 in its
// table branch gets one of them and no arbitrary number from the command line.
constexpr int kDisplayFormats[] = {DISPLAY_FORMAT_AUTO, DISPLAY_FORMAT_BINARY, DISPLAY_FORMAT_CHAR,
                                   DISPLAY_FORMAT_DEC, DISPLAY_FORMAT_HEX};

// A colour name or "#" form, else a number taken as ARGB; invalid when neither.
QColor ReadColor(const QString& text)
{
    // Names and "#" forms are tried first, and the number form is only a fallback. A number such
    // as 0x00FF8000 fails here and is then read as alpha 00, red FF, green 80, blue 00.
    QColor color = QColor::fromString(text.trimmed());
    if (color.isValid()) return color;
    bool ok = false;
    const U32 argb = Util::TextToInteger<U32>(text.trimmed(), &ok);
    // A default QColor is invalid, which is how the caller learns that neither form matched.
    return ok ? QColor::fromRgba(argb) : QColor();
}

// Runs a dialog made for the one run; true when accepted.
template <class Dialog> bool RunOnce(QWidget* parent)
{
    // The dialog lives on the stack and is gone when this returns, so only the accepted flag
    // survives; anything else a caller wants from a dialog needs a longer lived object, as in the
    // Tarvo settings command.
    Dialog dialog(parent);
    return dialog.Run();
}

// A settings command whose dialog applies its settings itself: the cancel mark when rejected.
template <class Dialog> void RunSettingsDialog(QWidget* parent, int id)
{
    if (!CheckParamCount(id, -1)) return;
    if (!RunOnce<Dialog>(parent)) SetSilent(id);
}

} // namespace

// Unlike the dialogs run through RunSettingsDialog, this one hands back its settings as XML text,
// and the command passes them to the device itself. An accepted dialog with empty settings is
// treated like a cancelled one.
void CMainWindow::OnActionEditTarvoSettingsTriggered()
{
    const int id = CMD_EditTarvoSettings;
    if (!CheckParamCount(id, -1)) return;
    auto dialog = std::make_unique<CTarvoSettingsDialog>(this);
    Prompt::ExecDialog(dialog.get());
    // Settings and result are copied out before the dialog is destroyed below, because nothing can
    // be asked of it afterwards.
    const QString settings = dialog->GetSettingsXml();
    const bool accepted = dialog->GetResult() == 1;
    dialog.reset();
    if (!accepted || settings.isEmpty()) {
        SetSilent(id);
        return;
    }
    CDevice::GetInstance()->ScheduleConfigure(settings.toUtf8().constData());
    if (m_registerWindow != nullptr) m_registerWindow->Init();
}

void CMainWindow::OnActionEditTraceSettingsTriggered()
{
    const int id = CMD_EditTraceSettings;
    if (!CheckParamCount(id, -1)) return;
    auto dialog = std::make_unique<CTraceSettingsDialog>(this);
    // The order matters: signals are connected before any value is filled in, so the filling
    // already reaches the connected slots, and the controls are updated last, when the values from
    // both sources are in place.
    dialog->Init();
    dialog->ConnectSignals();
    dialog->SetFromCurrent();
    dialog->LoadSettings();
    dialog->UpdateControls();
    if (Prompt::ExecDialog(dialog.get()) != QDialog::Accepted) SetSilent(id);
}

// The dialog belongs to the terminal window and is reused, so it is neither created nor deleted
// here. Without that window or its dialog the command ends quietly, with neither an error nor the
// cancel mark.
void CMainWindow::OnActionEditTerminalSettingsTriggered()
{
    const int id = CMD_EditTerminalSettings;
    if (!CheckParamCount(id, -1)) return;
    if (m_terminalWindow == nullptr || m_terminalWindow->GetSettingsDialog() == nullptr) return;
    CTerminalSettingsDialog* dialog = m_terminalWindow->GetSettingsDialog();
    if (!dialog->Exec()) {
        SetSilent(id);
        return;
    }
    // Read after the dialog has closed, so a change made to the variable while it was open is
    // included.
    U32 swoEnabled = 0;
    SYSVAR_GetValue(SYSVAR_GetInfo(VAR_SWO_ENABLED), &swoEnabled);
    // The accepted values are not applied here but handed to the SWO command as texts: the on
    // state as a number, then the SWO speed and the CPU speed.
    Execute(CMD_SetSWO, QString::number(swoEnabled),
            QString::fromLatin1(Util::SpeedToText(int(dialog->GetSWOSpeed()), true)),
            QString::fromLatin1(Util::SpeedToText(int(dialog->GetCpuSpeed()), true)));
}

void CMainWindow::OnActionEditDataGraphSettingsTriggered()
{
    RunSettingsDialog<CDataGraphSettingsDialog>(this, CMD_EditDataGraphSettings);
}

void CMainWindow::OnActionEditPreferencesTriggered()
{
    const int id = CMD_EditPreferences;
    if (!CheckParamCount(id, -1)) return;
    // The dialog closes itself when the application font changes, to be shown again in the new
    // font at the page it showed.
    int page = kAppearanceApplicationPage;
    bool accepted = false;
    bool reopen = true;
    // Each pass builds a new dialog, since a font change ends the old one. The accepted flag is
    // overwritten every time, so the last pass alone decides whether the cancel mark is set.
    while (reopen) {
        auto dialog = std::make_unique<CPreferencesDialog>(this);
        // When the page is not found, the dialog simply stays on the page it chose itself.
        if (QTreeWidgetItem* item = dialog->FindPageItem(page)) dialog->GetTreeWidget()->setCurrentItem(item);
        accepted = dialog->Run();
        // The page must be read while this dialog still exists; the next pass starts from it.
        page = CPreferencesDialog::GetPageId(dialog->GetTreeWidget()->currentItem());
        reopen = dialog->IsFontChanged();
    }
    if (!accepted) SetSilent(id);
}

void CMainWindow::OnActionEditSysVarsTriggered()
{
    if (!CheckParamCount(CMD_EditSysVars, -1)) return;
    // The result is dropped on purpose of the flow: closing the editor sets no cancel mark, unlike
    // the settings dialogs.
    RunOnce<CSysVarsEditor>(this);
}

// Takes a variable name and a value text. A missing argument reads as an empty string, so it goes
// through the same checks as a wrong one.
void CMainWindow::OnActionEditSysVarTriggered()
{
    const int id = CMD_EditSysVar;
    if (!CheckParamCount(id, -1)) return;
    const QStringList args = GetArgs(id);
    const SYSVAR_INFO* info = SYSVAR_FindByName(args.value(0).trimmed());
    if (info == nullptr) {
        SetError(id, QStringLiteral("unknown system variable"), Util::QuoteIfNeeded(args.value(0)));
        return;
    }
    // Stays 0 for a string variable, so OnSysVarChanged then gets 0 and a receiver has to fetch
    // the text itself.
    U32 value = 0;
    if (SYSVAR_IsString(info)) {
        SYSVAR_SetText(info, args.value(1).toUtf8().constData(), 0);
    } else {
        bool ok = false;
        // Converted before anything is stored, so a bad text leaves the variable as it was.
        value = SYSVAR_TextToValue(info, args.value(1), &ok);
        if (!ok) {
            SetError(id, QStringLiteral("invalid parameter"), Util::QuoteIfNeeded(args.value(1)));
            return;
        }
        SYSVAR_SetValue(info, value, false);
    }
    // Announced after the store, so that whoever reads the variable in response finds the new
    // value.
    OnSysVarChanged(SYSVAR_GetIndex(info), int(value));
    // The arguments are replaced by the variable's listed name and the value read back, not the
    // text as typed.
    SetArgs(id, QString::fromLatin1(info->name), SYSVAR_GetValueText(info));
}

void CMainWindow::OnActionEditColorTriggered()
{
    const int id = CMD_EditColor;
    if (!CheckParamCount(id, -1)) return;
    const QStringList args = GetArgs(id);
    const int colorId = Gui::GetColorId(args.value(0).trimmed());
    if (colorId < 0) {
        SetError(id, QStringLiteral("unknown color"), args.value(0));
        return;
    }
    const QColor read = ReadColor(args.value(1));
    if (!read.isValid()) {
        SetError(id, QStringLiteral("invalid parameter"), args.value(1));
        return;
    }
    // The alpha given by the user is dropped and the colour made opaque: 0x00FF8000 and 0xFFFF8000
    // both end as 0xFFFF8000.
    const U32 argb = read.rgb() | 0xFF000000u;
    Gui::SetColorValue(colorId, argb, false);
    for (CWindow* window : m_windows) {
        // Built anew in each pass, so nothing one window does with its colour can carry over to
        // the next.
        QColor color = QColor::fromRgba(argb);
        window->SetColor(colorId, color);
        window->Repaint();
    }
    // The prefix stays outside the upper-casing, which would otherwise turn its x into X; the
    // result looks like 0xFFFF8000.
    SetArgs(id, QString::fromLatin1(Gui::GetColorInfo(colorId).name),
            QStringLiteral("0x") + QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper());
}

void CMainWindow::OnActionEditFontTriggered()
{
    const int id = CMD_EditFont;
    if (!CheckParamCount(id, -1)) return;
    const QStringList args = GetArgs(id);
    const int fontId = Gui::GetFontId(args.value(0).trimmed());
    if (fontId < 0) {
        SetError(id, QStringLiteral("unknown font"), Util::QuoteIfNeeded(args.value(0)));
        return;
    }
    bool ok = false;
    // Parsed before the font table is touched, so an unreadable font text changes nothing.
    const QFont font = Gui::ParseFontText(args.value(1), &ok);
    if (!ok) {
        SetError(id, QStringLiteral("invalid parameter"),
                 QLatin1Char('"') + args.value(1) + QLatin1Char('"'));
        return;
    }
    Gui::SetFont(fontId, font, false);
    // Every window receives all fonts, so fonts that follow the changed one are renewed too.
    for (int each = 0; each < Gui::FONT_COUNT; ++each) {
        for (CWindow* window : m_windows) {
            // A window not shown yet takes all fonts when it first shows.
            if (AreFontsPending(window)) continue;
            // The main window is excluded, as only the other windows are asked for a dock.
            CDockWindow* dock = window != this ? window->GetDock() : nullptr;
            // The dock itself takes only the application font. Its minimum width is measured after
            // the font is set, because the title width depends on it.
            if (dock != nullptr && each == Gui::FONT_APP) {
                dock->setFont(Gui::GetFont(Gui::FONT_APP));
                dock->setMinimumWidth(dock->GetTitleWidth().width());
            }
            window->SetFont(each, Gui::GetFont(each));
        }
    }
    SetArgs(id, QString::fromLatin1(Gui::GetFontInfo(fontId).name), args.value(1));
}

// The command's argument wins; without one the selection in the source editor is used, which may
// be empty too. The text chosen is written back as the command's argument.
QString CMainWindow::GetFindText(int id) const
{
    QString text = GetArgs(id).value(0);
    if (text.isEmpty() && m_sourceWindow != nullptr && m_sourceWindow->GetTextEditor() != nullptr)
        text = m_sourceWindow->GetTextEditor()->GetSelectedText();
    SetArgs(id, text);
    return text;
}

void CMainWindow::OnActionEditFindTriggered()
{
    if (!CheckParamCount(CMD_EditFind, 0)) return;
    ShowFindDialog(GetFindText(CMD_EditFind), CFindReplaceDialog::LOOK_IN_CURRENT_DOCUMENT);
}

void CMainWindow::OnActionEditDisplayFormatTriggered()
{
    const int id = CMD_EditDisplayFormat;
    if (!CheckParamCount(id, 0)) return;
    const QStringList args = GetArgs(id);
    const QString symbol = args.value(0);
    const int format = Script::ConstToInt(args.value(1));
    if (std::find(std::begin(kDisplayFormats), std::end(kDisplayFormats), format) ==
        std::end(kDisplayFormats)) {
        SetError(id, QStringLiteral("invalid parameter"), Util::QuoteIfNeeded(args.value(1)));
        return;
    }
    // A window name is tried before any symbol, so a symbol with the same name as a window cannot
    // be reached through this command.
    if (CWindow* window = FindWindow(symbol)) {
        window->SetDisplayFormat(format);
        return;
    }
    // Sets the format in one table and tells whether the symbol, matched with its case, was there.
    const auto setIn = [&](CModelViewWindow* table) {
        const QModelIndex index = table->GetIndexOf(symbol, Qt::CaseSensitive);
        if (!index.isValid()) return false;
        table->SetItemDisplayFormat(index, U8(format), false);
        return true;
    };
    // A register found here ends the search, so an equally named item in another table keeps its
    // format.
    if (m_registerWindow != nullptr && setIn(m_registerWindow)) return;
    bool found = false;
    // The call stands before the "or": the other way round, the first hit would keep the remaining
    // tables from being changed.
    for (CWindow* window : m_windows)
        if (auto* table = qobject_cast<CModelViewWindow*>(window)) found = setIn(table) || found;
    if (!found) SetError(id, QStringLiteral("unknown symbol"), symbol);
}
