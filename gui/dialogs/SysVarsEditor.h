#pragma once

#include "gui/framework/Dialog.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>

class QAction;
class QTableWidgetItem;
namespace Ui {
class VariableEditor;
}

// The session's system variables in a table: numbers and texts are typed in place, selections
// picked from a drop-down menu at the right end of the value cell. Every change runs as
// Edit.SysVar at once, so the dialog has only Close.
class CSysVarsEditor : public CDialog
{
    Q_OBJECT

public:
    // The table's columns.
    enum
    {
        COLUMN_NAME,
        COLUMN_VALUE,
        COLUMN_RANGE,
        COLUMN_DESCRIPTION,
        COLUMN_COUNT
    };
    // Width of the drop-down zone at the right end of a selection's value cell.
    static constexpr int kDropDownWidth = 20;

    explicit CSysVarsEditor(QWidget* parent = nullptr);
    ~CSysVarsEditor() override;

    // Runs the dialog modally through the prompter; true when it was accepted (it never is:
    // there is nothing to accept).
    bool Run();
    // Every row made again from its variable, then sorted as the header says.
    void FillTable();
    // The variable of a table row: the one whose id is the row's Name text, else the row number.
    int GetRowVariable(int row) const;
    // The value cell's text becomes a blank and the text (a doubled "&" shown single); its
    // foreground becomes the colour unless that is transparent.
    void SetValueText(int row, const QString& text, const QColor& color);

    std::unique_ptr<Ui::VariableEditor> ui;

public slots:
    void OnButtonCloseClicked();
    // Position in viewport coordinates and the mouse button of a press on the table.
    void OnTableClicked(QPoint pos, int button);
    void OnItemTextChanged(QTableWidgetItem* item);
    // The menu of the variable's choices under the cell rectangle (viewport coordinates).
    void OnDropDownMenuRequested(QRect rect, int index);
    void OnMenuItemSelected(QAction* action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Init();
    void HighlightClickedRow();

    QTableWidgetItem* m_clickedItem = nullptr;
    // Set while the dialog writes cells itself, so that those writes are not taken for edits.
    bool m_updating = false;
};
