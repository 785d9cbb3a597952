#pragma once

#include "gui/framework/ModelViewWindow.h"

class CNameListModel;

// The Data Graph window: expressions sampled while the target runs, drawn over time. It lists
// each expression added and samples none.
class CDataGraphWindow : public CModelViewWindow
{
    Q_OBJECT

public:
    static constexpr int kPrefSamplingSpeed = 14;

    explicit CDataGraphWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The window, created with the parent (its dock) on first use.
    static CDataGraphWindow* GetInstance(QWidget* parent = nullptr);

    QString GetName() override { return QStringLiteral("Data Graph"); }
    void Add(QString expression) override;
    void Remove(QString expression) override;
    QStringList GetExpressions() const;
    // Preference 14 is the sampling speed.
    void SetPreference(int id, int value) override;
    int GetSamplingSpeed() const { return m_samplingSpeed; }

private:
    CNameListModel* m_names = nullptr;
    int m_samplingSpeed = 0;
};
