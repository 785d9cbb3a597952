#pragma once

#include "app/AddrRange.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/NameListModel.h"

#include <QList>
#include <QMap>

// The code profile tree: execution figures per file and function.
class CCodeProfileDataModel : public CNameListModel
{
    Q_OBJECT

public:
    explicit CCodeProfileDataModel(CModelViewWindow* window);

    // The address ranges a code window shows, kept under that window's key.
    virtual void SetAddrRanges(U32 key, const QList<CAddrRange>& ranges);
    QList<CAddrRange> GetAddrRanges(U32 key) const { return m_ranges.value(key); }
    // Rebuilds the tree from the execution counters.
    virtual void Rebuild();

private:
    QMap<U32, QList<CAddrRange>> m_ranges;
};

// The Code Profile window: execution counts and coverage of the program's code.
class CCodeProfileWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CCodeProfileWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CCodeProfileWindow* GetInstance(QWidget* parent = nullptr);

    CCodeProfileDataModel* GetProfileModel() const { return m_profile; }
    virtual void Init();
    // Clears the execution counters and the tree.
    virtual void ClearData();
    // Reads the counters after the interval (ms) while connected.
    virtual void StartReadTimer(int milliseconds);

public slots:
    virtual void RemoveAllFilters();
    virtual void ResetExecCounters();

private:
    CCodeProfileDataModel* m_profile = nullptr;
};
