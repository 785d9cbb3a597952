#pragma once

#include <QAbstractItemModelTester>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

// Watches a model with QAbstractItemModelTester in its warning mode; every warning the tester
// gives while the checker lives fails the test that owns the checker.
class CModelCheck
{
public:
    explicit CModelCheck(QAbstractItemModel* model)
    {
        Messages().clear();
        m_previous = qInstallMessageHandler(&CModelCheck::Handler);
        m_tester = std::make_unique<QAbstractItemModelTester>(
            model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    ~CModelCheck()
    {
        m_tester.reset();
        qInstallMessageHandler(m_previous);
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join(QLatin1Char('\n')).toStdString();
    }

private:
    static QStringList& Messages()
    {
        static QStringList messages;
        return messages;
    }
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type != QtDebugMsg && context.category && QLatin1String(context.category) == "qt.modeltest")
            Messages().append(text);
    }

    QtMessageHandler m_previous = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};
