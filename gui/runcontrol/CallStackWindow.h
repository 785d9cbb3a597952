#pragma once

#include "elf/ELF.h"
#include "gui/framework/ModelViewWindow.h"
#include "gui/framework/TableModel.h"

#include <QIcon>

class CCallFrame;
class CCallStackWindow;

// The frames of the call-stack singleton's main list as rows, innermost first. Keeps no copy of a
// frame: every question reads the list as it is now. GUI thread only.
class CCallStackDataModel : public CTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        kColumnFunction,
        kColumnStackInfo,
        kColumnSource,
        kColumnPC,
        kColumnReturnAddress,
        kColumnReturnLocation,
        kColumnCount
    };

    explicit CCallStackDataModel(CCallStackWindow* window);

    // The model's reset around emptying the main frame list.
    void ResetModel() override;
    void LoadIcons();
    bool HasIcons() const { return !m_pcIcon.isNull(); }
    // Refreshes frame 0 of the main list from the registers; a row appears when the list was empty.
    void RefreshInnermostFrame(U32 n, const U64* values);
    // After an unwind: 1 when the rows were reset, 2 when frame 0 changed function, 0 otherwise.
    int RefreshAfterUnwind();

    // The cell texts of a frame, as the view shows them.
    static QString GetFunctionText(const CCallFrame& frame);
    static QString GetSourceText(const CCallFrame& frame);
    static QString GetStackInfoText(int row);
    static QString GetAddressText(I64 value);
    // The exception's display text of an exception frame ("SysTick"); empty for other frames.
    static QString GetExceptionText(const CCallFrame& frame);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString GetToolTip(const CCallFrame& frame, int row) const;

    CCallStackWindow* m_window;
    QIcon m_pcIcon;
    QIcon m_callerIcon;
    ELF_SYM_HANDLE m_lastFunction = 0;
    U32 m_lastCount = 0;
};

// The Call Stack window: the frames of the halted program, innermost first. It drives the
// unwinder frame by frame and, while it is closed, stops after the first step, which is all the
// other windows need. Clicking a row selects that frame for the rest of the program.
class CCallStackWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    explicit CCallStackWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CCallStackWindow() override;

    // The window, created with the parent (its dock) on first use.
    static CCallStackWindow* GetInstance(QWidget* parent = nullptr);

    CCallStackDataModel* GetCallStackModel() const { return m_frames; }
    // Whether the window shows its selection highlight: it has the focus or the focus look is on.
    bool HasSelectionLook();

    void Clear() override;
    void Update(U32 pc) override;
    void SetColor(int id, QColor& color) override;
    bool IsEmpty() override;
    bool IsVisible() override;
    void ConnectSignals() override;

    void OnDeviceHaltDone(U32 pc, HALT_REASONS reason) override;
    void OnDeviceStepped(U32 pc) override;
    void OnDeviceResetDone(U32 pc, RESET_MODES mode) override;
    void OnDeviceResumeDone(RESUME_MODES mode) override;
    void OnDeviceEvalBPCondition(U32 address) override;
    void OnDeviceSetTargetExecStateDone(U32 count, I64* values) override;

signals:
    void CallStackChanged();

public slots:
    void OnVisibilityChanged(bool visible) override;
    void OnContextMenuRequested(QPoint point) override;
    void OnItemClicked(QModelIndex index) override;
    void OnItemDoubleClicked(QModelIndex index) override;
    void OnCallFrameEvaluated(int index) override;
    void OnCallStackUnwinded() override;
    void OnNextFrameUnwinded();

protected:
    void BuildDeferredForm() override;

private:
    // The header's first widths: names of ten digits, addresses of eight.
    void SizeColumns();
    // Frame 0 takes the device's cached registers.
    void RefreshInnermostFrame();

    CCallStackDataModel* m_frames = nullptr;
    // The frame last chosen here; 0 again at each halt, step and reset.
    U32 m_chosenFrame = 0;
    // The current row follows a frame chosen elsewhere: the window that chose it has announced
    // its own selection, which this row must not replace.
    bool m_followingFrame = false;
    // An unwind started for a command to the hidden window runs to its end, as a shown window's.
    bool m_unwindingHidden = false;
};
