#pragma once

#include <QDialog>

class QDialogButtonBox;

// Base of the program's dialogs. Besides QDialog's result it keeps one of its own, so a dialog
// closed by Escape (2) can be told from one refused (0) or accepted (1) by its buttons.
class CDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The own result when set, else QDialog's result.
    virtual int GetResult();

    // Every button of the box gets the widest size hint of them all as minimum width.
    static void EqualizeButtonWidths(QDialogButtonBox* box);

protected:
    void keyPressEvent(QKeyEvent* event) override;

    int m_ownResult = -1;
};

// The first button box among the widget's descendants; null when there is none.
QDialogButtonBox* FindDialogButtonBox(QWidget* widget);
