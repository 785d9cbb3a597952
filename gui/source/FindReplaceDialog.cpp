/*
 * Keeps the search settings in member fields and mirrors them in the controls: the slots copy a
 * control's value into its field, RestoreControls copies the fields back, and the settings are
 * loaded on construction and saved on destruction. FindNext drives a private document, a cursor
 * and a file index that hold their place between calls; FindInScope searches on from the cursor
 * and calls NextDocument when a file has no further match. A changed text or scope only marks a
 * restart, which the next search carries out. Closing or destroying the dialog stops a Find All
 * still going. FindInText stands apart and shares none of this state.
 */
#include "gui/source/FindReplaceDialog.h"
#include "gui/source/FindAllRun.h"

#include "files/TvFile.h"
#include "gui/framework/Fonts.h"
#include "gui/framework/Look.h"
#include "script/Action.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const char* const kSettingsGroup = "AppData/FindReplaceDialog";

// The match from the start of the word after the position, or a null cursor.
QTextCursor FindFrom(QTextDocument& document, const QPoint& position, const QString& word)
{
    QTextCursor cursor(document.findBlockByNumber(position.y()));
    // A line number past the end gives an invalid block and a null cursor; the moves then do
    // nothing and the search runs from the start of the document.
    if (cursor.block().isValid()) {
        // The block length counts the paragraph separator. A line "abc" has length 4, so the
        // column is held to 0..3 and cannot run over into the next line.
        const int length = cursor.block().length() - 1;
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, std::clamp(position.x(), 0, length));
    }
    // Moving on to the next word keeps a word that starts at the position, or surrounds it, from
    // being found again.
    cursor.movePosition(QTextCursor::NextWord);
    return document.find(word, cursor, QTextDocument::FindCaseSensitively);
}

// One member of a bracket list, escaped for a regular-expression character class.
QString ClassMember(QChar c)
{
    // Inside a class "]" would end it, a leading "^" would negate it and "-" would make a range,
    // so a member meant literally needs the backslash.
    if (c == QLatin1Char('\\') || c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('^') ||
        c == QLatin1Char('-'))
        return QString(QLatin1Char('\\')) + c;
    return QString(c);
}

// The toggle label and caption of a collapsible group, above its frame.
QLabel* AddOptionGroup(QVBoxLayout* layout, const QString& caption, QFrame* frame)
{
    // Only the toggle label is returned, because the caller gives it its name and the dialog later
    // its pixmap and event filter; the caption is left to the layout and its parent.
    QHBoxLayout* row = new QHBoxLayout;
    row->setSpacing(4);
    QLabel* toggle = new QLabel(frame->parentWidget());
    toggle->setCursor(Qt::PointingHandCursor);
    row->addWidget(toggle);
    row->addWidget(new QLabel(caption, frame->parentWidget()));
    row->addStretch();
    layout->addLayout(row);
    layout->addWidget(frame);
    return toggle;
}

} // namespace

// ---- Construction ------------------------------------------------------------------------------

CFindReplaceDialog::CFindReplaceDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags)
{
    // The form comes first because each later step uses its controls. The size timer must exist
    // before CreateConnections connects it and before ToggleOptionFrames starts it.
    BuildForm();
    Gui::SetupDialog(this);
    setWindowTitle(QStringLiteral(" Find"));
    setFocusProxy(comboBoxFindWhat);
    m_sizeUpdateTimer = new QTimer(this);
    m_sizeUpdateTimer->setSingleShot(true);
    m_sizeUpdateTimer->setInterval(30);
    // The form's Replace tab stays empty: the dialog only finds.
    tabWidget->removeTab(1);
    Action::LinkWindowActions(this);
    // The three buttons get the width of the widest, so that they line up in the grid whatever
    // their texts need.
    const int width = std::max({buttonFindNext->sizeHint().width(), buttonFindAll->sizeHint().width(),
                                buttonClose->sizeHint().width()});
    for (QPushButton* button : {buttonFindNext, buttonFindAll, buttonClose})
        button->setMinimumWidth(width);
    CreateConnections();
    // The toggles are labels, which have no clicked signal; eventFilter turns a mouse press on
    // them into the slot call.
    buttonFindOptions->installEventFilter(this);
    buttonResultOptions->installEventFilter(this);
    comboBoxFindWhat->installEventFilter(this);
    LoadSettings();
    ResetSearch();
    RestoreControls();
    ToggleOptionFrames();
}

CFindReplaceDialog::~CFindReplaceDialog()
{
    // A run still going (the dialog destroyed without being closed) stops before its window goes.
    if (m_findAll) EndFindAll(true);
    Action::UnlinkWindowActions(this);
    // The child controls are destroyed only after this body, so the history can still be read from
    // the combo box. Ending a run above also put its text into that history.
    SaveSettings();
}

void CFindReplaceDialog::BuildForm()
{
    setObjectName(QStringLiteral("FindReplaceDialog"));
    resize(276, 379);
    setWindowIcon(Gui::GetIcon(QStringLiteral("document-search-result.png")));
    QVBoxLayout* outer = new QVBoxLayout(this);

    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setDocumentMode(true);
    tabWidget->setTabPosition(QTabWidget::North);
    tabWidget->setTabShape(QTabWidget::Triangular);
    tabWidget->setUsesScrollButtons(false);
    QWidget* findPage = new QWidget(tabWidget);
    tabWidget->addTab(findPage, QStringLiteral("Find"));
    tabWidget->addTab(new QWidget(tabWidget), QStringLiteral("Replace"));
    outer->addWidget(tabWidget);

    QVBoxLayout* page = new QVBoxLayout(findPage);
    page->setContentsMargins(0, 8, 0, 0);
    page->addWidget(new QLabel(QStringLiteral("Find what:"), findPage));
    comboBoxFindWhat = new QComboBox(findPage);
    comboBoxFindWhat->setObjectName(QStringLiteral("comboBoxFindWhat"));
    comboBoxFindWhat->setEditable(true);
    // Pressing Enter must not add items by itself; AddToHistory decides what is inserted and
    // where.
    comboBoxFindWhat->setInsertPolicy(QComboBox::NoInsert);
    // A combo box has a completer only once it is editable, so this follows setEditable.
    // Completing without regard to case could turn a typed "foo" into a remembered "Foo".
    comboBoxFindWhat->completer()->setCaseSensitivity(Qt::CaseSensitive);
    page->addWidget(comboBoxFindWhat);
    page->addWidget(new QLabel(QStringLiteral("Look in:"), findPage));
    comboBoxLookIn = new QComboBox(findPage);
    comboBoxLookIn->setObjectName(QStringLiteral("comboBoxLookIn"));
    comboBoxLookIn->addItems({QStringLiteral("Current Document"), QStringLiteral("All Open Documents"),
                              QStringLiteral("Current Project")});
    page->addWidget(comboBoxLookIn);

    auto makeCheckBox = [](QFrame* frame, const char* name, const QString& text) {
        QCheckBox* box = new QCheckBox(text, frame);
        box->setObjectName(QLatin1String(name));
        // The frame must already have its layout, which makeFrame installs.
        frame->layout()->addWidget(box);
        return box;
    };
    auto makeFrame = [findPage](const char* name) {
        QFrame* frame = new QFrame(findPage);
        frame->setObjectName(QLatin1String(name));
        QVBoxLayout* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(20, 0, 0, 0);
        return frame;
    };
    frameFindOptions = makeFrame("frameFindOptions");
    checkBoxMatchCase = makeCheckBox(frameFindOptions, "checkBoxMatchCase", QStringLiteral("Match Case"));
    checkBoxMatchWholeWord =
        makeCheckBox(frameFindOptions, "checkBoxMatchWholeWord", QStringLiteral("Match Whole Word"));
    checkBoxUseRegexp =
        makeCheckBox(frameFindOptions, "checkBoxUseRegexp", QStringLiteral("Use Regular Expressions"));
    buttonFindOptions = AddOptionGroup(page, QStringLiteral("Find Options"), frameFindOptions);
    buttonFindOptions->setObjectName(QStringLiteral("buttonFindOptions"));
    frameResultOptions = makeFrame("frameResultOptions");
    checkBoxShowFilePaths =
        makeCheckBox(frameResultOptions, "checkBoxShowFilePaths", QStringLiteral("Show Filepaths"));
    checkBoxShowFilePaths->setChecked(true);
    buttonResultOptions = AddOptionGroup(page, QStringLiteral("Result Options"), frameResultOptions);
    buttonResultOptions->setObjectName(QStringLiteral("buttonResultOptions"));
    page->addStretch();

    QGridLayout* buttons = new QGridLayout;
    buttonFindNext = new QPushButton(QStringLiteral("Find &Next"), this);
    buttonFindNext->setObjectName(QStringLiteral("buttonFindNext"));
    // A button holds one shortcut, and setting its text makes one from the "&". F3 therefore has
    // to come after the text and replaces that mnemonic; a later setText would replace F3 in turn.
    buttonFindNext->setShortcut(QKeySequence(Qt::Key_F3));
    buttonFindNext->setToolTip(QStringLiteral("Next match (F3)"));
    buttonFindAll = new QPushButton(QStringLiteral("Find &All"), this);
    buttonFindAll->setObjectName(QStringLiteral("buttonFindAll"));
    buttonFindAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    buttonClose = new QPushButton(QStringLiteral("&Close"), this);
    buttonClose->setObjectName(QStringLiteral("buttonClose"));
    buttons->setColumnStretch(0, 1);
    buttons->addWidget(buttonFindNext, 0, 1);
    buttons->addWidget(buttonFindAll, 0, 2);
    buttons->addWidget(buttonClose, 1, 2);
    outer->addLayout(buttons);

    setTabOrder(buttonFindNext, buttonFindAll);
    setTabOrder(buttonFindAll, buttonClose);
    setTabOrder(buttonClose, tabWidget);
    setTabOrder(tabWidget, comboBoxFindWhat);
    setTabOrder(comboBoxFindWhat, comboBoxLookIn);
}

void CFindReplaceDialog::CreateConnections()
{
    connect(buttonClose, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonCloseClicked);
    connect(buttonFindNext, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonFindNextClicked);
    connect(buttonFindAll, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonFindAllClicked);
    connect(checkBoxMatchWholeWord, &QCheckBox::stateChanged, this,
            &CFindReplaceDialog::OnCheckboxMatchWholeWordStateChanged);
    connect(checkBoxMatchCase, &QCheckBox::stateChanged, this,
            &CFindReplaceDialog::OnCheckboxMatchCaseStateChanged);
    connect(checkBoxUseRegexp, &QCheckBox::stateChanged, this,
            &CFindReplaceDialog::OnCheckboxUseRegexpStateChanged);
    connect(checkBoxShowFilePaths, &QCheckBox::stateChanged, this,
            &CFindReplaceDialog::OnCheckboxShowFilePathsStateChanged);
    // Picking an item and typing both lead to the same slot. When one action raises both signals,
    // the second finds the text already stored and changes nothing.
    connect(comboBoxFindWhat, &QComboBox::currentIndexChanged, this,
            &CFindReplaceDialog::OnComboboxFindWhatTextChanged);
    connect(comboBoxFindWhat->lineEdit(), &QLineEdit::textChanged, this,
            &CFindReplaceDialog::OnComboboxFindWhatTextChanged);
    connect(comboBoxLookIn, &QComboBox::currentIndexChanged, this,
            &CFindReplaceDialog::OnComboboxLookInTextChanged);
    connect(m_sizeUpdateTimer, &QTimer::timeout, this, &CFindReplaceDialog::OnSizeUpdateTimerTimeout);
}

// ---- Settings ----------------------------------------------------------------------------------

void CFindReplaceDialog::LoadSettings()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(kSettingsGroup));
    QStringList history = settings.value(QStringLiteral("SearchHistory")).toStringList();
    // AddToHistory checks only the texts of its own session, so the saved list may hold a text
    // twice. The first occurrence stays, which is the one inserted last.
    history.removeDuplicates();
    // Filling the empty combo box selects its first item, and the connected slot stores that as
    // the find-what text. The saved text must therefore be read after this line, or the first
    // history item would overwrite it.
    comboBoxFindWhat->addItems(history);
    comboBoxFindWhat->setMinimumWidth(50);
    m_findOptionsVisible = settings.value(QStringLiteral("FindOptionsVisible"), false).toBool();
    m_resultOptionsVisible = settings.value(QStringLiteral("ResultOptionsVisible"), false).toBool();
    m_matchWholeWord = settings.value(QStringLiteral("MatchWholeWordChecked"), false).toBool();
    m_matchCase = settings.value(QStringLiteral("MatchCaseChecked"), false).toBool();
    m_usePattern = settings.value(QStringLiteral("UseRegexpChecked"), false).toBool();
    m_showFilePaths = settings.value(QStringLiteral("ShowFilePaths"), true).toBool();
    m_findWhat = settings.value(QStringLiteral("FindWhatText"), QString()).toString();
    m_lookIn = settings.value(QStringLiteral("LookInText"), 0).toInt();
}

void CFindReplaceDialog::SaveSettings() const
{
    QStringList history;
    // The combo box holds the texts of earlier sessions as well as the new ones, while m_history
    // has only those added since construction, so the list is saved from the items.
    for (int i = 0; i < comboBoxFindWhat->count(); ++i)
        history << comboBoxFindWhat->itemText(i);
    QSettings settings;
    settings.beginGroup(QLatin1String(kSettingsGroup));
    settings.setValue(QStringLiteral("SearchHistory"), history);
    settings.setValue(QStringLiteral("FindOptionsVisible"), m_findOptionsVisible);
    settings.setValue(QStringLiteral("ResultOptionsVisible"), m_resultOptionsVisible);
    settings.setValue(QStringLiteral("MatchWholeWordChecked"), m_matchWholeWord);
    settings.setValue(QStringLiteral("MatchCaseChecked"), m_matchCase);
    settings.setValue(QStringLiteral("UseRegexpChecked"), m_usePattern);
    settings.setValue(QStringLiteral("ShowFilePaths"), m_showFilePaths);
    settings.setValue(QStringLiteral("FindWhatText"), m_findWhat);
    settings.setValue(QStringLiteral("LookInText"), m_lookIn);
}

// ---- Scope and controls ------------------------------------------------------------------------

void CFindReplaceDialog::SetDocuments(const QString& path)
{
    m_currentDocument = QStringList{path};
}

void CFindReplaceDialog::SetProjectFiles(const QStringList& paths)
{
    m_projectFiles = paths;
    // A path listed twice would be searched twice and its matches visited twice in one round.
    m_projectFiles.removeDuplicates();
}

void CFindReplaceDialog::SetFindWhatText(const QString& text)
{
    // With the field set before the control, the slot run by the change sees no difference and
    // does not ask for a restart.
    m_findWhat = text;
    RestoreControls();
}

void CFindReplaceDialog::SetLookIn(int index)
{
    m_lookIn = index;
    RestoreControls();
}

QStringList CFindReplaceDialog::GetScopeFiles() const
{
    switch (m_lookIn) {
    case LOOK_IN_CURRENT_DOCUMENT:
        return m_currentDocument;
    case LOOK_IN_OPEN_DOCUMENTS:
        return m_openDocuments;
    case LOOK_IN_PROJECT:
        return m_projectFiles;
    default:
        // With any other index the scope is empty: FindInScope makes no attempt and FindNext
        // returns false.
        return {};
    }
}

// The text and look-in slots call this again while it runs. That ends by itself, since the text is
// set only when it differs and the other controls signal only a real change.
void CFindReplaceDialog::RestoreControls()
{
    // The change signals run the slots, which store the same values again.
    checkBoxMatchWholeWord->setChecked(m_matchWholeWord);
    checkBoxMatchCase->setChecked(m_matchCase);
    checkBoxUseRegexp->setChecked(m_usePattern);
    checkBoxShowFilePaths->setChecked(m_showFilePaths);
    // Setting even the same text would move the cursor of someone typing to the end.
    if (comboBoxFindWhat->lineEdit()->text() != m_findWhat) comboBoxFindWhat->lineEdit()->setText(m_findWhat);
    comboBoxLookIn->setCurrentIndex(m_lookIn);
}

// Shows the state that the two flags hold without flipping them; the click slots flip a flag
// first. The constructor can therefore call this to apply the loaded settings.
void CFindReplaceDialog::ToggleOptionFrames()
{
    auto pixmap = [](bool visible) {
        return Gui::GetPixmap(visible ? QStringLiteral("toggle.png") : QStringLiteral("toggle-expand.png"),
                              false);
    };
    buttonFindOptions->setPixmap(pixmap(m_findOptionsVisible));
    buttonResultOptions->setPixmap(pixmap(m_resultOptionsVisible));
    frameFindOptions->setVisible(m_findOptionsVisible);
    frameResultOptions->setVisible(m_resultOptionsVisible);
    // The dialog shrinks to its contents once the layout has taken the change; until then it is
    // not painted half-way.
    if (isVisible()) setUpdatesEnabled(false);
    // Starting a running timer begins its interval anew, so several quick toggles lead to a single
    // resize after the last one.
    m_sizeUpdateTimer->start();
}

// ---- Slots -------------------------------------------------------------------------------------

void CFindReplaceDialog::OnComboboxFindWhatTextChanged()
{
    const QString text = comboBoxFindWhat->currentText();
    // Only a different text starts over: the combo box also signals when the history grows.
    if (text != m_findWhat) m_restart = true;
    m_findWhat = text;
    RestoreControls();
}

void CFindReplaceDialog::OnComboboxLookInTextChanged()
{
    const int index = comboBoxLookIn->currentIndex();
    if (index != m_lookIn) m_restart = true;
    m_lookIn = index;
    RestoreControls();
}

void CFindReplaceDialog::OnCheckboxMatchWholeWordStateChanged()
{
    // The match options need no restart: BuildRegExp reads them at every FindNext, so a change
    // takes effect from the current place onwards.
    m_matchWholeWord = checkBoxMatchWholeWord->isChecked();
}

void CFindReplaceDialog::OnCheckboxMatchCaseStateChanged()
{
    m_matchCase = checkBoxMatchCase->isChecked();
}

void CFindReplaceDialog::OnCheckboxUseRegexpStateChanged()
{
    m_usePattern = checkBoxUseRegexp->isChecked();
}

void CFindReplaceDialog::OnCheckboxShowFilePathsStateChanged()
{
    m_showFilePaths = checkBoxShowFilePaths->isChecked();
}

void CFindReplaceDialog::OnButtonFindOptionsClicked()
{
    m_findOptionsVisible = !m_findOptionsVisible;
    ToggleOptionFrames();
}

void CFindReplaceDialog::OnButtonResultOptionsClicked()
{
    m_resultOptionsVisible = !m_resultOptionsVisible;
    ToggleOptionFrames();
}

void CFindReplaceDialog::OnButtonFindNextClicked()
{
    FindNext();
}

void CFindReplaceDialog::OnButtonFindAllClicked()
{
    FindAll();
}

void CFindReplaceDialog::OnButtonCloseClicked()
{
    close();
}

void CFindReplaceDialog::OnSizeUpdateTimerTimeout()
{
    // The layout's minimum takes the shown and hidden frames before the dialog shrinks to it.
    if (layout()) layout()->activate();
    // The height of 10 is only a request below what the contents need; the layout's minimum stops
    // the shrinking there. The width stays as the user left it.
    resize(width(), 10);
    // Undoes the switch-off in ToggleOptionFrames; without it the dialog would stay unpainted.
    setUpdatesEnabled(true);
}

// ---- Events ------------------------------------------------------------------------------------

bool CFindReplaceDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == buttonFindOptions)
            OnButtonFindOptionsClicked();
        else if (watched == buttonResultOptions)
            OnButtonResultOptionsClicked();
    }
    // The press is passed on rather than consumed, so the watched controls still handle it
    // themselves.
    return CDialog::eventFilter(watched, event);
}

void CFindReplaceDialog::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    Gui::CenterOnParent(this);
    // With the old text selected and the focus in the box, typing replaces it at once.
    comboBoxFindWhat->lineEdit()->selectAll();
    comboBoxFindWhat->setFocus();
    comboBoxFindWhat->setMinimumWidth(40);
}

void CFindReplaceDialog::closeEvent(QCloseEvent* event)
{
    // When a finished run closes the dialog, EndFindAll has already released it, so only an
    // interrupted run is reported as cancelled.
    if (m_findAll) EndFindAll(true);
    CDialog::closeEvent(event);
}

// ---- Searching ---------------------------------------------------------------------------------

QString CFindReplaceDialog::WildcardToRegExp(const QString& wildcard)
{
    // Builds the expression from left to right, each turn taking one wildcard element. For example
    // "foo*.c?" becomes "foo.*\.c.", where the dot of the input is escaped and the ones from "*"
    // and "?" are not.
    QString pattern;
    const int n = int(wildcard.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = wildcard[i];
        // The character after the backslash is consumed here as well, so "\*" gives a literal
        // star. A backslash at the very end has nothing to quote and falls through to the last
        // branch as a literal.
        if (c == QLatin1Char('\\') && i + 1 < n) {
            pattern += QRegularExpression::escape(wildcard.mid(++i, 1));
        } else if (c == QLatin1Char('*')) {
            pattern += QStringLiteral(".*");
        } else if (c == QLatin1Char('?')) {
            pattern += QLatin1Char('.');
        } else if (c == QLatin1Char('[')) {
            // The list ends at the first "]" after its first member, which may itself be "]".
            int j = i + 1;
            const bool negated =
                j < n && (wildcard[j] == QLatin1Char('!') || wildcard[j] == QLatin1Char('^'));
            if (negated) ++j;
            // Marks the first member after any negation sign. In "[!]a]" it is the "]" at index 2,
            // which the loop takes as a member, giving "[^\]a]".
            const int first = j;
            QString members;
            for (; j < n && (j == first || wildcard[j] != QLatin1Char(']')); ++j) {
                if (wildcard[j] == QLatin1Char('\\') && j + 1 < n)
                    ++j;
                else if (wildcard[j] == QLatin1Char('-') && j != first) {
                    // A hyphen after the first member stays bare and forms a range, so "[a-z]" is
                    // kept as it is. A leading or backslashed hyphen goes through ClassMember
                    // instead and is literal.
                    members += QLatin1Char('-');
                    continue;
                }
                members += ClassMember(wildcard[j]);
            }
            if (j >= n || members.isEmpty()) {
                // Since i still stands on the bracket, the characters after it are read again as
                // ordinary input: "[a*" becomes "\[a.*".
                pattern += QRegularExpression::escape(QStringLiteral("["));
                continue;
            }
            pattern += QLatin1Char('[') + QString(negated ? QStringLiteral("^") : QString()) + members +
                       QLatin1Char(']');
            // Puts i on the closing bracket, and the loop's increment then steps past it.
            i = j;
        } else {
            pattern += QRegularExpression::escape(QString(c));
        }
    }
    return pattern;
}

QRegularExpression CFindReplaceDialog::BuildRegExp() const
{
    QString pattern;
    if (m_usePattern) {
        pattern = WildcardToRegExp(m_findWhat);
    } else {
        pattern = QRegularExpression::escape(m_findWhat);
        // The group holds the escaped text together between the word boundaries: "a.b" becomes
        // "\b(a\.b)\b".
        if (m_matchWholeWord) pattern = QStringLiteral("\\b(") + pattern + QStringLiteral(")\\b");
    }
    // With Unicode properties "\b" counts accented and non-Latin letters as word characters too.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (!m_matchCase) options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(pattern, options);
}

void CFindReplaceDialog::ResetSearch()
{
    // One before the first file, so that the next NextDocument loads index 0.
    m_documentIndex = -1;
    m_searchDocument.setUndoRedoEnabled(false);
    m_searchDocument.clear();
    m_searchCursor = QTextCursor(&m_searchDocument);
    m_searchCursor.movePosition(QTextCursor::Start);
}

void CFindReplaceDialog::NextDocument()
{
    const QStringList files = GetScopeFiles();
    if (files.isEmpty()) return;
    // Wraps from the last file to the first: with three files, index 2 leads to (2 + 1) % 3 = 0.
    m_documentIndex = (m_documentIndex + 1) % int(files.size());
    const QString path = files[m_documentIndex];
    m_searchDocument.setPlainText(TvFile::ReadTextFile(path));
    // The document carries its path along, and FindNext reads it back for the signal.
    m_searchDocument.setMetaInformation(QTextDocument::DocumentUrl, path);
    m_searchCursor = QTextCursor(&m_searchDocument);
    m_searchCursor.movePosition(QTextCursor::Start);
}

bool CFindReplaceDialog::FindInScope()
{
    const QRegularExpression pattern = BuildRegExp();
    QTextDocument::FindFlags flags;
    if (m_matchWholeWord) flags |= QTextDocument::FindWholeWords;
    if (m_matchCase) flags |= QTextDocument::FindCaseSensitively;
    // One attempt per file. When all fail, the last NextDocument has come round to the file the
    // search began in, now at its top, so the following call also covers the part before the old
    // cursor.
    const int attempts = int(GetScopeFiles().size());
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // With a match still selected, the search goes on from the selection's end, so the same
        // match is not returned again.
        QTextCursor match = m_searchDocument.find(pattern, m_searchCursor, flags);
        // A pattern may match nothing at all; such a match would hold the search in place.
        while (!match.isNull() && !match.hasSelection()) {
            // Each step moves at least one character on, so the loop ends. In "\nab" the count is
            // 4 with the final separator: an empty match at 0 continues at 1, one at 3 gives 4 and
            // ends the file.
            const int next = match.position() + 1;
            match = next < m_searchDocument.characterCount() ? m_searchDocument.find(pattern, next, flags)
                                                             : QTextCursor();
        }
        if (!match.isNull()) {
            m_searchCursor = match;
            return true;
        }
        NextDocument();
    }
    return false;
}

bool CFindReplaceDialog::FindNext()
{
    if (m_restart) {
        m_restart = false;
        ResetSearch();
        RestoreControls();
    }
    if (m_findWhat.isEmpty()) return false;
    // After a reset no file is loaded yet, so the first one is fetched here; a current file that
    // is empty is skipped in the same way.
    if (m_searchDocument.isEmpty()) NextDocument();
    const bool found = FindInScope();
    if (found) {
        // The cursor stands at the match's end, so its start is the column less the length: a
        // match of 3 ending at column 7 starts at 4. The line is sent 1-based, the column 0-based.
        const int length = int(m_searchCursor.selectedText().size());
        emit MatchFound(m_searchDocument.metaInformation(QTextDocument::DocumentUrl),
                        m_searchCursor.blockNumber() + 1, m_searchCursor.columnNumber() - length, length);
    }
    AddToHistory();
    return found;
}

void CFindReplaceDialog::AddToHistory()
{
    if (m_findWhat.isEmpty() || m_history.contains(m_findWhat)) return;
    m_history.append(m_findWhat);
    // The newest text goes to the top of the list, whereas m_history keeps the order of entry.
    comboBoxFindWhat->insertItem(0, m_findWhat);
}

// ---- Finding a word ----------------------------------------------------------------------------

int CFindReplaceDialog::FindInText(const QString& text, QPoint& position, const QString& word)
{
    if (word.isEmpty()) return 0;
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    document.setPlainText(text);
    QTextCursor match = FindFrom(document, position, word);
    // A search that already began at (0, 0) would only run the same way again, so it is not
    // repeated.
    if (match.isNull() && position != QPoint(0, 0)) match = FindFrom(document, QPoint(0, 0), word);
    if (match.isNull()) return 0;
    const int start = match.selectionStart();
    const QTextBlock block = document.findBlock(start);
    // Document offsets become column and line. In "int a;\nb = a;" the search for "a" from (4, 0)
    // matches at offset 11; the second block starts at 7, so the position becomes (4, 1).
    position = QPoint(start - block.position(), block.blockNumber());
    return match.selectionEnd() - start;
}
