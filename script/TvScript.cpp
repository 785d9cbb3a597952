/*
 * Holds the one project script of the process and runs its event functions. Open stores the path
 * and calls Load, which reads the file and passes the text to Parse; Parse closes the old script,
 * builds a new engine, registers constants and native functions, and parses. An engine must not be
 * replaced while one of its functions is on the stack, so Parse then stores the request and a
 * timer repeats it once the call level is 0. Path, text, hash, error and call level live in one
 * shared State, which ExecuteUserFunction checks before it calls into the engine.
 */
#include "script/TvScript.h"

#include "app/ConsoleLines.h"
#include "app/ScriptConst.h"
#include "app/SysVar.h"
#include "files/FileWriter.h"
#include "files/TvFile.h"
#include "gui/framework/Colors.h" // the table's names and defaults only: header-level, no widgets
#include "gui/framework/Fonts.h"
#include "script/Action.h"
#include "script/ScriptApi.h"
#include "script/TvScriptInternal.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <cstring>
#include <iterator>

namespace {

struct NAMED_ID
{
    const char* name;
    int id;
};

// Expands the colour table once into name and id pairs, so the name a script writes and the id it
// stands for come from the same row.
constexpr NAMED_ID kColorNames[] = {
#define ZELVO_COLOR_NAME(name, value, display, description) {#name, Gui::name},
    ZELVO_COLOR_TABLE(ZELVO_COLOR_NAME)
#undef ZELVO_COLOR_NAME
};
static_assert(std::size(kColorNames) == 45, "45 colour names");

// ColorOf indexes this array by colour id, so the ids must count up from 0 in table order.
constexpr U32 kColorDefaults[] = {
#define ZELVO_COLOR_VALUE(name, value, display, description) value,
    ZELVO_COLOR_TABLE(ZELVO_COLOR_VALUE)
#undef ZELVO_COLOR_VALUE
};

constexpr NAMED_ID kFontNames[] = {
#define ZELVO_FONT_NAME(name, display, description, from) {#name, Gui::name},
    ZELVO_FONT_TABLE(ZELVO_FONT_NAME)
#undef ZELVO_FONT_NAME
};
static_assert(std::size(kFontNames) == 11, "11 font names");

// Counted in bytes of UTF-8, which equals characters for plain ASCII names.
constexpr int kFunctionNameLookupMax = 50;

struct State
{
    QString path;
    QByteArray text; // what the engine was given; its copy lives in the engine
    // Hash of the UTF-8 text last loaded or saved; HasFileChanged compares the file on disk with
    // it.
    U32 hash = 0;
    bool error = false;
    QString errorText;
    // -1 when the error belongs to no line; GetErrorText then leaves the line out.
    int errorLine = -1;
    bool closeRequested = false;
    // Number of event functions on the stack. Above 0 the engine must not be replaced.
    int callLevel = 0;
    int running = -1;

    // A parse or reload asked for while an event function runs.
    bool pending = false;
    // True: read the file again when the timer fires. False: parse pendingText.
    bool pendingReload = false;
    QString pendingText;
    // Created by the first deferral and reused by later ones.
    QTimer* pendingTimer = nullptr;

    QColor (*colorOf)(int id) = nullptr;
};

State& S()
{
    // Built on first use, so it does not depend on the order in which static objects of different
    // files are initialised.
    static State state;
    return state;
}

QColor ColorOf(int id)
{
    // Until a colour source is set the default table answers, without a range check: id must be a
    // valid colour id.
    if (S().colorOf) return S().colorOf(id);
    return QColor::fromRgba(kColorDefaults[id]);
}

void SetError(const QString& text)
{
    State& s = S();
    s.error = true;
    s.errorText = text;
    s.errorLine = -1;
}

// The script-defined function of that name, looked up by at most 50 characters of it.
bool DefinesFunction(const QString& name)
{
    SCRIPT_CONTEXT* ctx = TvScript_GetContext();
    if (!ctx || name.isEmpty()) return false;
    const QByteArray bytes = name.toUtf8().left(kFunctionNameLookupMax);
    const SCRIPT_SYMBOL* symbol = TvScript_FindIdentifier(ctx, bytes.constData(), U32(bytes.size()));
    // A constant or variable of that name does not count, only a function.
    return symbol && symbol->kind == SK_FUNCTION;
}

// After a successful load: -1 with the error set when OnProjectLoad is missing.
int CheckRequiredFunction()
{
    if (DefinesFunction(TvScript::GetUserFunctionName(TvScript::kOnProjectLoad))) return 0;
    TvScript::ReportMissingUserFunction(TvScript::kOnProjectLoad);
    return -1;
}

void WarnLoadFailed()
{
    qWarning().noquote() << QStringLiteral("TvScript::Load: could not load project file");
}

// Loads the stored path again and reports a missing OnProjectLoad.
void ReloadNow()
{
    if (TvScript::Load(S().path) != 0) {
        // A deferred parse also returns -1 but leaves pending set. That is no failure yet, so
        // nothing is logged.
        if (!S().pending) WarnLoadFailed();
        return;
    }
    CheckRequiredFunction();
}

// Only the latest request is kept: a second one replaces the text and kind of the first, and
// starting the timer again restarts its interval.
void Defer(bool reload, const QString& text)
{
    State& s = S();
    s.pending = true;
    s.pendingReload = reload;
    s.pendingText = reload ? QString() : text;
    if (!s.pendingTimer) {
        s.pendingTimer = new QTimer;
        s.pendingTimer->setInterval(TvScript::kPendingIntervalMs);
        QObject::connect(s.pendingTimer, &QTimer::timeout, &TvScript::OnPendingTimeout);
    }
    s.pendingTimer->start();
}

U32 TextHash(const QByteArray& text)
{
    // Good only for comparisons within the running program, as Qt does not promise equal qHash
    // results between versions.
    return U32(qHash(text));
}

void PrintError(const QString& text)
{
    CConsoleLines::Print(text, ColorOf(Gui::COLOR_LOGGING_ERROR).rgba());
}

} // namespace

namespace TvScript {

// --- Loading and closing ---

bool IsProjectFileTooLarge(const QString& path)
{
    // Exactly 16777216 bytes still pass; one byte more is refused. A missing file has size 0 and
    // therefore passes.
    return QFileInfo(path).size() > kMaxProjectFileSize;
}

int Open(const QString& path)
{
    S().closeRequested = false;
    // Stored before loading, because Parse takes the path from the state and puts it back after
    // Close.
    S().path = path;
    const int result = Load(path);
    if (result != 0) {
        if (!S().pending) WarnLoadFailed();
        return result;
    }
    return CheckRequiredFunction();
}

// When the file is missing or too large, Parse is not reached: the old script stays in the engine,
// but the error set here keeps ExecuteUserFunction from running it.
int Load(const QString& path)
{
    if (!TvFile::IsFile(path)) {
        SetError(QStringLiteral("file not found"));
        return -1;
    }
    if (IsProjectFileTooLarge(path)) {
        SetError(QString::fromLatin1(kProjectFileTooLarge));
        return -1;
    }
    return Parse(TvFile::ReadTextFile(path));
}

int Parse(const QString& text)
{
    State& s = S();
    qDebug().noquote() << QStringLiteral("Script waiting to close.");
    // Raises the abort flag too, so a function now running ends soon and the deferred parse gets
    // its turn.
    RequestClose();
    // The running call lies further down this stack: it has to return before its engine goes.
    if (s.callLevel > 0) {
        Defer(false, text);
        return -1;
    }
    // This text replaces any parse still waiting, which must not run afterwards and bring back
    // older text.
    s.pending = false;

    // Close clears the path, so it is kept across the call.
    const QString path = s.path;
    Close();
    qDebug().noquote() << QStringLiteral("Script closed.");
    s.path = path;

    // The old script is already closed at this point, so an empty text leaves no script loaded.
    if (text.isEmpty()) {
        SetError(QStringLiteral("empty file"));
        qDebug().noquote() << QStringLiteral("Script file not parsed. Empty script text");
        return -1;
    }

    s.text = text.toUtf8();
    // Taken before parsing and kept when parsing fails, so HasFileChanged does not report the same
    // faulty file again until it is edited.
    s.hash = TextHash(s.text);
    SCRIPT_ENGINE_REF engine = TvScript_CreateEngine();
    // TvScript_Init is not handed the engine, so the new one is made current first.
    TvScript_SetEngine(engine);
    SCRIPT_CONTEXT* ctx = engine ? TvScript_Init(s.text.constData(), &OnScriptError) : nullptr;
    if (!ctx) {
        qWarning().noquote() << QStringLiteral("Script file not parsed. could not allocate script heap");
        TvScript_SetEngine(nullptr);
        s.text.clear();
        SetError(QStringLiteral("could not allocate script heap"));
        return -1;
    }

    // Constants and functions are registered before the parse, so that the script text can refer
    // to them.
    RegisterConstants(ctx);
    RegisterApiFunctions(ctx);

    if (TvScript_Parse(ctx) == 0 && !ctx->error) {
        // Only a successful parse takes back the close request made above. After a failure it
        // stays set and no event function starts.
        s.closeRequested = false;
        s.error = false;
        return 0;
    }
    qWarning().noquote() << QStringLiteral("Script file not parsed. could not create globals");
    TvScript_SetEngine(nullptr);
    s.text.clear();
    s.error = true; // the engine's handler stored text and line
    return -1;
}

// 1 means that a reload was carried out, not that it succeeded; HasError tells that.
int LoadProjectFile()
{
    State& s = S();
    if (!HasFileChanged()) return 0;
    s.closeRequested = false;
    if (s.callLevel > 0) {
        RequestClose();
        // Only the wish to reload is stored, not the text. The file is read when the timer fires,
        // so edits made until then are included.
        Defer(true, QString());
        return 0;
    }
    ReloadNow();
    return 1;
}

bool HasFileChanged()
{
    const State& s = S();
    // A deleted file counts as unchanged, so the loaded script stays in use.
    if (s.path.isEmpty() || !TvFile::IsFile(s.path)) return false;
    // Not read: loading it again refuses it.
    if (IsProjectFileTooLarge(s.path)) return true;
    // The file goes through the same decoding and UTF-8 conversion as in a load, so equal content
    // gives an equal hash.
    return TextHash(TvFile::ReadTextFile(s.path).toUtf8()) != s.hash;
}

int SaveProjectFile(const QString& path, QString* reason)
{
    State& s = S();
    // Written beside the project and renamed over it, so a failure leaves the old file whole.
    TvFile::CFileWriter file;
    if (!file.Open(path) || !file.Write(s.text) || !file.Commit()) {
        qWarning().noquote() << QStringLiteral("Could not save project file ") + path + QStringLiteral(": ") +
                                    file.ErrorString();
        if (reason != nullptr) *reason = file.ErrorString();
        return -1;
    }
    // Path and hash change only after the commit, and the next HasFileChanged does not take this
    // write for an outside change.
    s.path = path;
    s.hash = TextHash(s.text);
    return 0;
}

// Leaves the close request and a pending parse alone: Parse calls this halfway through and still
// needs the request, and a deferred text outlives the close.
void Close()
{
    State& s = S();
    TvScript_SetEngine(nullptr); // a running call keeps its own reference
    s.path.clear();
    s.text.clear();
    s.hash = 0;
    s.errorText.clear();
    s.errorLine = -1;
    s.error = false;
    // Calls still on the stack count themselves down when they return.
    if (s.callLevel == 0) s.running = -1;
}

QString GetFilePath()
{
    return S().path;
}

void SetFilePath(const QString& path)
{
    S().path = path;
}

QByteArray GetText()
{
    return S().text;
}

void RequestClose()
{
    S().closeRequested = true;
    if (SCRIPT_CONTEXT* ctx = TvScript_GetContext()) ctx->abort = 1;
}

bool IsCloseRequested()
{
    return S().closeRequested;
}

bool HasError()
{
    return S().error;
}

int GetCallLevel()
{
    return S().callLevel;
}

int GetRunningFunction()
{
    return S().running;
}

bool HasPendingParse()
{
    return S().pending;
}

void OnPendingTimeout()
{
    State& s = S();
    // While a function still runs the timer keeps ticking and tries again 10 ms later.
    if (!s.pending || s.callLevel > 0) return;
    if (s.pendingTimer) s.pendingTimer->stop();
    // The request is copied and cleared before the work starts, since the work can defer again and
    // would otherwise have its new request wiped.
    const bool reload = s.pendingReload;
    const QString text = s.pendingText;
    s.pending = false;
    s.pendingText.clear();
    if (reload) {
        // The deferral set the close request. Load can fail before Parse is reached, so it is
        // taken back here.
        s.closeRequested = false;
        ReloadNow();
        return;
    }
    if (Parse(text) != 0) {
        WarnLoadFailed();
        return;
    }
    CheckRequiredFunction();
}

// --- Event functions ---

int ExecuteUserFunction(int id)
{
    // Returns the script function's result. A refusal gives 0 when a close was requested or the id
    // is above the range, and -1 for a missing script, a script error, too deep nesting or an
    // unknown function.
    State& s = S();
    if (!TvScript_GetContext()) {
        qDebug().noquote() << QStringLiteral("Cannot execute script function: pCTrans is NULL");
        return -1;
    }
    if (s.closeRequested) {
        qDebug().noquote() << QStringLiteral("Cannot execute script function: close was requested");
        return 0;
    }
    if (s.error) {
        qDebug().noquote() << QStringLiteral("Cannot execute script function: script file has error");
        return -1;
    }
    // Tests the upper end only: id 16 returns 0 here, while id 0 gets past this and ends at the
    // missing record below with -1.
    if (id > kEventCount) {
        qDebug().noquote() << QStringLiteral("Cannot execute script function: invalid function ID");
        return 0;
    }
    // Tested before the level is raised: at level 10 the call still runs as the eleventh, at level
    // 11 it is refused.
    if (s.callLevel > kMaxCallLevel) {
        const QString text = QStringLiteral("Error executing script function") + QLatin1Char(' ') +
                             QLatin1Char('"') + GetUserFunctionName(s.running) + QLatin1Char('"') +
                             QStringLiteral(": maximum call level reached.");
        qWarning().noquote() << text;
        PrintError(text);
        return -1;
    }
    const PROJ_EVENT_INFO* info = GetEventInfo(id);
    if (!info) {
        qWarning().noquote() << QStringLiteral("Cannot execute unknown script function");
        return -1;
    }
    const QByteArray name = GetUserFunctionName(id).toUtf8();
    if (name.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Cannot execute script function: invalid function prototype");
        return -1;
    }
    if (s.closeRequested) return 0;

    // Raised before the call, because natives of the script can reach Parse or LoadProjectFile,
    // which defer their work by this count.
    ++s.callLevel;
    s.running = id;
    int result = 0;
#if defined(__cpp_exceptions)
    // An exception must not skip the count-down below: the level would stay above 0 and a deferred
    // parse would wait forever. The error recorded here also blocks later calls.
    try {
        result = TvScript_CallFunction(name.constData());
    } catch (...) {
        ReportScriptFunctionError(id);
        result = 0;
    }
#else
    result = TvScript_CallFunction(name.constData());
#endif
    // Also reset when a nested call returns, so the call level, not this id, tells whether an
    // outer function is still active.
    s.running = -1;
    --s.callLevel;
    // Called after the count-down, so it receives the level that is left and drops waits noted by
    // the function just ended.
    ScriptApi::ForgetPutOffWaits(s.callLevel);
    return result;
}

bool HasUserFunction(int id)
{
    const State& s = S();
    // These conditions also make ExecuteUserFunction refuse, so a defined function is reported as
    // absent while it could not be called.
    if (!TvScript_GetContext() || s.error || s.closeRequested || !GetEventInfo(id)) return false;
    return DefinesFunction(GetUserFunctionName(id));
}

QString GetEventFunctionName(int id)
{
    const PROJ_EVENT_INFO* info = GetEventInfo(id);
    // The name is cut out of the prototype: "void OnProjectLoad (void);" gives OnProjectLoad. An
    // unknown id gives an empty name, which DefinesFunction treats as not defined.
    return info ? Action::ParseName(info->prototype) : QString();
}

QString GetUserFunctionName(int id)
{
    return GetEventFunctionName(id);
}

// --- Errors ---

void OnScriptError(const char* message, U32 line, const char* /*lineStart*/)
{
    // Parse hands this to the engine as its error handler. Each report overwrites the one before,
    // so the last one is shown.
    State& s = S();
    s.error = true;
    s.errorText = QString::fromUtf8(message ? message : "");
    s.errorLine = int(line);
}

QString GetErrorText()
{
    const State& s = S();
    QString text = s.errorText.simplified().remove(QLatin1Char('.'));
    if (s.errorLine >= 0) text += QStringLiteral(" at line ") + QString::number(s.errorLine);
    return text;
}

void ReportMissingUserFunction(int id)
{
    const PROJ_EVENT_INFO* info = GetEventInfo(id);
    SetError(QStringLiteral("Required user function missing") + QStringLiteral(": ") +
             (info ? info->prototype : QString()));
}

void ReportScriptFunctionError(int id)
{
    const PROJ_EVENT_INFO* info = GetEventInfo(id);
    // SetError replaces text and line, so a line the engine reported for the same failure is no
    // longer shown.
    SetError(QStringLiteral("Error in script function") + QLatin1Char(' ') +
             (info ? info->prototype : QString()));
}

// --- Engine set-up ---

void RegisterConstants(SCRIPT_CONTEXT* context)
{
    for (const SCRIPT_CONST_INFO& info : Script::GetConstTable()) {
        TvScript_AddConstant(context, info.name, info.value);
        // An alias is registered as a second name for the same value, so scripts can use either.
        if (const char* alias = Script::GetConstAlias(info.name))
            TvScript_AddConstant(context, alias, info.value);
    }
    for (int id = 0; id < SYSVAR_COUNT; ++id) {
        // The constant holds the variable's id, not its current value. Ids without a record are
        // skipped.
        if (const SYSVAR_INFO* info = SYSVAR_GetInfo(id)) TvScript_AddConstant(context, info->name, id);
    }
    for (const NAMED_ID& color : kColorNames)
        TvScript_AddConstant(context, color.name, color.id);
    for (const NAMED_ID& font : kFontNames)
        TvScript_AddConstant(context, font.name, font.id);
}

// Binds each command that has a handler under its current and, if there is one, its legacy
// prototype, so both spellings reach the same handler. A failed registration is logged and the
// loop goes on.
void RegisterApiFunctions(SCRIPT_CONTEXT* context)
{
    for (int id = 0; id < Action::CMD_END; ++id) {
        const ACTION_INFO info = Action::GetRecord(id);
        if (!info.handler) continue;
        for (const QString& prototype : {info.prototype, Action::GetLegacyPrototype(id)}) {
            if (prototype.isEmpty()) continue;
            if (TvScript_RegisterApiFunction(context, prototype.toUtf8().constData(), info.handler) != 0)
                qWarning().noquote() << QStringLiteral("Error registering API function for ") +
                                            info.objectName;
        }
    }
}

// --- String arguments of natives ---

void PrintErrorLine(const QString& text)
{
    PrintError(text);
}

bool CheckStringParam(U64 address)
{
    const SCRIPT_ENGINE_REF engine = TvScript_GetEngine();
    if (engine && engine->heap) {
        const U64 start = U64(reinterpret_cast<quintptr>(engine->heap.get()));
        // The range is half-open: the first heap byte passes, the address just past the last one
        // does not.
        if (address >= start && address < start + SCRIPT_HEAP_SIZE) return true;
    }
    QString text = QStringLiteral("Invalid user function parameter") + QStringLiteral(": ");
    // Hexadecimal is printed only for values that are not negative as signed numbers: 26 appears
    // as "0x1A (26)", -1 only as "(-1)".
    if (I64(address) >= 0) text += QStringLiteral("0x") + QString::number(U32(address), 16).toUpper();
    text += QStringLiteral(" (") + QString::number(I64(address)) + QLatin1Char(')');
    PrintError(text);
    return false;
}

void SetColorSource(QColor (*colorOf)(int id))
{
    // Passing null brings back the default colours, since ColorOf tests the pointer on each use.
    S().colorOf = colorOf;
}

} // namespace TvScript
