#pragma once

#include "gui/framework/Dialog.h"

#include <memory>

namespace Ui {
class InputDialog;
}
class QMouseEvent;

// The one-line question: a prompt, a line edit or a combo box, an optional help text and Ok and
// Cancel. Callers fill the form's widgets (ui) before asking with GetText or GetItem.
class CInputDialog : public CDialog
{
    Q_OBJECT

public:
    explicit CInputDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~CInputDialog() override;

    // The title from an action's text: "&Add..." gives "Add".
    void SetTitle(const QString& text);
    // Ask with the line edit (its text selected) or the combo box; empty unless accepted.
    QString GetText();
    QString GetItem();

    std::unique_ptr<Ui::InputDialog> ui;
    // Centre on the mouse cursor instead of the active window.
    bool placeAtCursor = false;

signals:
    void TextValueChanged(QString text);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void OnTextValueChanged(QString text);
    void OnAcceptButtonClicked();
    void OnRejectButtonClicked();
    void OnMouseButtonPressed(QMouseEvent*) {}
    void OnKeyPressed(QKeyEvent*) {}

private:
    void ShowInput(bool lineEdit);
    void DoLayout();
    void Place();
};

// Tells whether the last key event was an automatic repeat, so windows can skip costly refreshes
// while a key is held down. Observes the whole application from its first use on.
class CInput : public QObject
{
    Q_OBJECT

public:
    static CInput* GetInstance();
    bool IsKeyAutoRepeating() const { return m_autoRepeat; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CInput() = default;
    bool m_autoRepeat = false;
};
