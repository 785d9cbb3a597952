// Which project files may run: trust by canonical path and content, kept in the settings; the
// project object's saves update it.
#include "ScopedSetting.h"
#include "TvScriptTestNatives.h"

#include "script/Project.h"
#include "script/ProjectTrust.h"
#include "script/TvScript.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using ProjectTrust::State;
using TestNatives::WriteFile;

const QString kExample = QStringLiteral(ZELVO_SOURCE_DIR "/examples/demo/demo.tvdebug");

class ProjectTrustTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString Write(const QString& name, const QByteArray& data)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        WriteFile(path, data);
        return path;
    }

    ScopedSetting m_trusted{QLatin1String(ProjectTrust::kSettingsKey)};
    QTemporaryDir m_dir;
    const QByteArray m_minimal = "void OnProjectLoad (void) {\n}\n";
};

TEST_F(ProjectTrustTest, TrustHoldsForOnePathAndItsText)
{
    const QString path = Write("a/p.tvdebug", m_minimal);
    EXPECT_EQ(ProjectTrust::Check(path), State::Unknown);
    ASSERT_EQ(ProjectTrust::Trust(path), 0);
    EXPECT_EQ(ProjectTrust::Check(path), State::Trusted);
    // The same file by another spelling of its path, and through a link.
    EXPECT_EQ(ProjectTrust::Check(m_dir.filePath("a/../a/./p.tvdebug")), State::Trusted);
    ASSERT_TRUE(QFile::link(path, m_dir.filePath("link.tvdebug")));
    EXPECT_EQ(ProjectTrust::Check(m_dir.filePath("link.tvdebug")), State::Trusted);

    // The same text elsewhere is another project.
    const QString copy = Write("b/p.tvdebug", m_minimal);
    EXPECT_EQ(ProjectTrust::Check(copy), State::Unknown);

    // Edited: asked again until trusted again; the original text is trusted once more.
    WriteFile(path, m_minimal + "// edited\n");
    EXPECT_EQ(ProjectTrust::Check(path), State::Changed);
    ASSERT_EQ(ProjectTrust::Trust(path), 0);
    EXPECT_EQ(ProjectTrust::Check(path), State::Trusted);
    WriteFile(path, m_minimal);
    EXPECT_EQ(ProjectTrust::Check(path), State::Changed);
    EXPECT_EQ(ProjectTrust::Check(copy), State::Unknown);

    // No file: nothing to trust.
    const QString missing = m_dir.filePath("missing.tvdebug");
    EXPECT_EQ(ProjectTrust::Trust(missing), -1);
    EXPECT_EQ(ProjectTrust::Check(missing), State::Unknown);
    EXPECT_EQ(ProjectTrust::Trust(m_dir.path()), -1);
    EXPECT_EQ(ProjectTrust::Check(m_dir.path()), State::Unknown);
}

TEST_F(ProjectTrustTest, BundledExampleIsTrustedWhereverItLies)
{
    // Fails when the example changes without its hash in ProjectTrust.cpp.
    EXPECT_EQ(ProjectTrust::Check(kExample), State::Trusted);
    QFile example(kExample);
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const QByteArray text = example.readAll();
    EXPECT_EQ(ProjectTrust::Check(Write("copy/demo.tvdebug", text)), State::Trusted);
    EXPECT_EQ(ProjectTrust::Check(Write("edited/demo.tvdebug", text + "\n")), State::Unknown);
}

TEST_F(ProjectTrustTest, ADamagedStoreTrustsNothingAndIsRewritten)
{
    const QString path = Write("p.tvdebug", m_minimal);
    for (const QVariant& value :
         {QVariant(QStringLiteral("junk")), QVariant(42), QVariant(QStringList{path})}) {
        QSettings().setValue(QLatin1String(ProjectTrust::kSettingsKey), value);
        EXPECT_EQ(ProjectTrust::Check(path), State::Unknown);
    }
    QVariantMap wrongHash;
    wrongHash.insert(QFileInfo(path).canonicalFilePath(), QStringLiteral("00"));
    QSettings().setValue(QLatin1String(ProjectTrust::kSettingsKey), wrongHash);
    EXPECT_EQ(ProjectTrust::Check(path), State::Changed);
    ASSERT_EQ(ProjectTrust::Trust(path), 0);
    EXPECT_EQ(ProjectTrust::Check(path), State::Trusted);
}

TEST_F(ProjectTrustTest, WhatTheProjectSavesIsTrusted)
{
    TestNatives::Bind();
    CProject* project = CProject::Instance();
    TvScript::Close();
    const QString path = Write("p.tvdebug", m_minimal);
    project->Open(path);
    EXPECT_EQ(ProjectTrust::Check(path), State::Unknown);
    ASSERT_EQ(project->Save(path), 0);
    EXPECT_EQ(ProjectTrust::Check(path), State::Trusted);

    // A new project saved: its generated text.
    project->New();
    const QString created = m_dir.filePath("created.tvdebug");
    ASSERT_EQ(project->Save(created), 0);
    EXPECT_EQ(ProjectTrust::Check(created), State::Trusted);

    // Changed outside, then saved over by the application: its own text is trusted again.
    WriteFile(created, m_minimal);
    EXPECT_EQ(ProjectTrust::Check(created), State::Changed);
    ASSERT_EQ(project->Save(created), 0);
    EXPECT_EQ(ProjectTrust::Check(created), State::Trusted);
    project->New();
    TvScript::Close();
}

} // namespace
