#pragma once

#include "app/Types.h"

#include <QLineEdit>

// The line edit that floats over an item of the memory window while its digits are typed. It
// tells how the edit ended: accepted (Return or Enter), complete (the last digit was typed), and
// the carried text when a digit was typed past the end, whose last character starts the next item.
class CEditOverlay : public QLineEdit
{
    Q_OBJECT

public:
    explicit CEditOverlay(QWidget* parent);

    // count hexadecimal digits, each required; clears the outcome.
    void SetDigitCount(int count);
    // Clears the outcome, keeping mask and length.
    void Reset();

    bool IsAccepted() const { return m_accepted != 0; }
    bool IsComplete() const { return m_complete != 0; }
    const QString& GetCarriedText() const { return m_carriedText; }
    void SetCarriedText(const QString& text) { m_carriedText = text; }
    U32 GetItemAddress() const { return m_itemAddress; }
    void SetItemAddress(U32 address) { m_itemAddress = address; }

signals:
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void OnEditingFinished();
    void OnCursorPosChanged(int oldPosition, int newPosition);
    void OnTextChanged(const QString& text);
    void OnKeyPressed(QKeyEvent* event);

private:
    void HideAndFinish();

    QString m_savedText;
    U8 m_accepted = 0;
    U8 m_complete = 0;
    U8 m_finished = 0;
    QString m_carriedText;
    U32 m_itemAddress = 0;
    // Closed() signals so far; the edit may be reopened by a receiver before hide() returns.
    U32 m_closeCount = 0;
};
