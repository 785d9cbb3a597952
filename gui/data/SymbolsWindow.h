#pragma once

#include "app/Watchpoint.h"
#include "expr/Symbol.h"
#include "gui/framework/ModelViewWindow.h"

#include <QHash>
#include <QPointer>

#include <memory>
#include <vector>

class CSymbolsDataModel;

// The base of the global, local and watched data windows: a tree of symbol items with their
// values, per-item display formats and refresh rates, letter icons, data breakpoints on the
// current item, drag and drop of expressions and the decision whether a refresh or a delivered
// value is taken now. Values come back from the target data cache through the listener calls.
// GUI thread only.
class CSymbolsWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    CSymbolsWindow(QWidget* parent, const QString& name, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CSymbolsWindow() override;

    // The actions of the form "SymbolsWindow".
    QAction* actionSymRemove = nullptr;
    QAction* actionSymAutoMode = nullptr;
    QAction* actionSymSetWatchpoint = nullptr;
    QAction* actionSymEditWatchpoint = nullptr;
    QAction* actionSymClearWatchpoint = nullptr;

    CSymbolsDataModel* GetSymbolsModel() const { return m_symbols; }

    void SetFont(int id, QFont& font) override;
    void SetPreference(int id, int value) override;
    void SetSrcLanguage(ELF_SRC_LANG language) override;
    bool IsEmpty() override;
    void ConnectSignals() override;
    void UpdateActions() override;
    bool IsFlat() override;
    void Add(QString expression) override;
    void Reset() override;
    void Remove(QString expression) override;
    void SetItemRefreshRate(const QModelIndex& index, int rate) override;
    void SetItemDisplayFormat(const QModelIndex& index, U8 format, bool recursive) override;
    FONT_INFO GetItemIconFontInfo(const QModelIndex& index) override;
    int GetItemRefreshRate(const QModelIndex& index) override;
    char GetItemIconLetter(const QModelIndex& index) override;
    U8 GetItemDisplayFormat(const QModelIndex& index) override;
    QModelIndex GetIndexOf(QString text, Qt::CaseSensitivity sensitivity) override;
    QDrag* CreateDrag(const QModelIndex& index) override;

    // A rate above 0 is kept for some expression.
    bool HasLiveItems() override;
    // An edited name of a top-level row, in windows whose name column is editable; nothing here.
    virtual void OnItemEdited(const QModelIndex& index, const QString& text);
    // The key of the program file whose rows the window shows (the open program file).
    static int GetFileKey();

    virtual bool SetSymbols(const QSymbolList& symbols);
    virtual void AddSymbol(const CSymbol& symbol);
    virtual bool AddSymbol(const QString& name);
    virtual void AddSymbols(const QSymbolList& symbols);
    virtual void AddSymbols(const QStringList& names);
    virtual void RemoveSymbol(const QModelIndex& index);
    virtual void RemoveSymbol(const QString& name);

    CSymbol* GetSymbol(const QModelIndex& index);
    CSymbol* GetSymbol(const QString& path);
    CSymbol* GetSymbol(U64 id);
    // Whether a data breakpoint that is on watches the item's address, by the copy of the
    // device's table taken after the last data-breakpoint job.
    bool IsWatchpointSet(const CSymbol& symbol) const;
    const QList<CSymbol*>& GetSymbols() const;
    QStringList GetSymbolNames() const;
    bool HasLocalSymbols() const { return m_localSymbols; }
    // Whether a refresh, or a value delivered for the location, is taken now.
    bool IsAcceptingUpdates(const ELF_SYM_LOC& location);
    bool IsAcceptingUpdates();
    // Takes a new copy of the device's data-breakpoint table.
    void ReloadWatchpoints();

    void OnDeviceReadLocDone(const ELF_SYM_LOC& loc, U32 size, U8* data) override;
    void OnDeviceReadMemDone(U32 address, U32 size, U8* data, U8* status) override;
    void OnDeviceSetWPsDone(U32 count, WP* wps) override;
    void OnDeviceClearWPsDone(U32 count, WP* wps) override;
    void OnDeviceClearAllWPsDone() override;
    void OnDeviceConnectDone(CONNECT_MODES mode) override;

signals:
    void Watch(const CSymbol& symbol);

public slots:
    virtual void OnActionRemoveTriggered();
    virtual void OnActionSetWatchpointTriggered();
    virtual void OnActionEditWatchpointTriggered();
    virtual void OnActionClearWatchpointTriggered();
    void OnUpdateTimerTimeout() override;
    void OnDisplayFormatChanged(int format) override;
    void OnDragEnter(QDragEnterEvent* event) override;
    void OnDragDrop(QDropEvent* event) override;
    void OnItemClicked(QModelIndex index) override;
    void OnItemDoubleClicked(QModelIndex index) override;
    void OnItemExpanded(QModelIndex index) override;

protected:
    // The current item as an index of the model.
    QModelIndex GetCurrentSourceIndex();
    // The first record of the table copy at the address; null when none.
    const WP* FindWatchpoint(I64 address) const;
    // Opens the data-breakpoint dialog on the current item.
    void OpenWatchpointDialog(bool edit);
    // The context menu of the global and local data windows: with a current item its data
    // breakpoint entries, Watch, View Source and View Data; the display formats; the view entries.
    void AddDataMenuEntries(QMenu* menu);

    CSymbolsDataModel* m_symbols = nullptr;
    QHash<U32, int> m_refreshRates;
    QHash<U32, U8> m_displayFormats;
    bool m_localSymbols = false;
    std::vector<WP> m_watchpoints;
};
