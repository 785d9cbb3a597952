#pragma once

#include <QToolBar>

// A toolbar that makes its buttons when it is first shown: until then the actions added to it
// are only listed (actions() holds them in order), so a toolbar hidden at start costs no
// buttons. Once shown it is a plain QToolBar. widgetForAction finds no button before that.
class CLazyToolBar : public QToolBar
{
    Q_OBJECT

public:
    explicit CLazyToolBar(QWidget* parent = nullptr);

    // Whether the buttons exist (the toolbar has been shown).
    bool IsMade() const { return m_made; }

signals:
    // The buttons have just been made, at the first show.
    void Made();

protected:
    void actionEvent(QActionEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_made = false;
};
