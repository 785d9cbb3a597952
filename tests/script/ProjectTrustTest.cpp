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
    // The same file by another spelling of its path, and through a link: the main window opens a
    // link as its target, with the target's folder and probe script.
    EXPECT_EQ(ProjectTrust::Check(m_dir.filePath("a/../a/./p.tvdebug")), State::Trusted);
    ASSERT_TRUE(QFile::link(path, m_dir.filePath("link.tvdebug")));
    EXPECT_EQ(ProjectTrust::Check(m_dir.filePath("link.tvdebug")), State::Trusted);
    // A probe script beside the link is not the project's.
    Write("link.tarvo", "Test.LoseConnection\n");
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

// The example's script enables semihosting and loads a program from two folders up: laid out
// like the source tree, a copy elsewhere would run a stranger's program.
TEST_F(ProjectTrustTest, BundledExampleIsTrustedOnlyWhereItShips)
{
    // Fails when the example changes without its hash in ProjectTrust.cpp.
    EXPECT_EQ(ProjectTrust::Check(kExample), State::Trusted);
    QFile example(kExample);
    ASSERT_TRUE(example.open(QIODevice::ReadOnly));
    const QByteArray text = example.readAll();
    EXPECT_EQ(ProjectTrust::Check(Write("copy/demo.tvdebug", text)), State::Unknown);
    EXPECT_EQ(ProjectTrust::Check(Write("repo/examples/demo/demo.tvdebug", text)), State::Unknown);
    EXPECT_EQ(ProjectTrust::Check(Write("edited/demo.tvdebug", text + "\n")), State::Unknown);
    // A probe script beside a project of no trust gains none.
    EXPECT_EQ(ProjectTrust::TrustProbeScript(m_dir.filePath("copy/demo.tvdebug")), -1);
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath("link")));
    ASSERT_TRUE(QFile::link(kExample, m_dir.filePath("link/demo.tvdebug")));
    EXPECT_EQ(ProjectTrust::Check(m_dir.filePath("link/demo.tvdebug")), State::Trusted); // the example itself
}

// The probe script beside a project runs with it: one that appears or changes asks again, one
// that goes away does not. Records of the project file alone, stored before the probe script
// was part of a trust, stand for the project without one.
TEST_F(ProjectTrustTest, TheProbeScriptBesideTheProjectIsPartOfItsTrust)
{
    const QString path = Write("p.tvdebug", m_minimal);
    const QString script = m_dir.filePath("p.tarvo");
    const QByteArray hash = ProjectTrust::FileHash(path);
    const struct
    {
        const char* name;
        QByteArray record;      // stored for the project; empty: trusted by Trust with scriptThen
        const char* scriptThen; // null: no probe script
        const char* scriptNow;
        State expected;
    } cases[] = {
        {"trusted without a probe script, none", "", nullptr, nullptr, State::Trusted},
        {"trusted without a probe script, one appears", "", nullptr, "device = x\n",
         State::ProbeScriptChanged},
        {"trusted with a probe script, the same", "", "device = x\n", "device = x\n", State::Trusted},
        {"trusted with a probe script, changed", "", "device = x\n", "device = y\n",
         State::ProbeScriptChanged},
        {"trusted with a probe script, gone", "", "device = x\n", nullptr, State::Trusted},
        {"old record, no probe script", hash, nullptr, nullptr, State::Trusted},
        {"old record, a probe script", hash, nullptr, "device = x\n", State::ProbeScriptChanged},
        {"old record of other bytes", "00", nullptr, nullptr, State::Changed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(script);
        QSettings().remove(QLatin1String(ProjectTrust::kSettingsKey));
        if (c.scriptThen) WriteFile(script, c.scriptThen);
        if (c.record.isEmpty()) {
            ASSERT_EQ(ProjectTrust::Trust(path), 0);
        } else {
            QVariantMap record;
            record.insert(QFileInfo(path).canonicalFilePath(), c.record);
            QSettings().setValue(QLatin1String(ProjectTrust::kSettingsKey), record);
        }
        QFile::remove(script);
        if (c.scriptNow) WriteFile(script, c.scriptNow);
        EXPECT_EQ(ProjectTrust::Check(path), c.expected);
        // Asked again at a connect; Yes there trusts the probe script as it is now and leaves the
        // project file's trust as it was.
        EXPECT_EQ(ProjectTrust::IsProbeScriptTrusted(path), c.expected != State::ProbeScriptChanged);
        ASSERT_EQ(ProjectTrust::TrustProbeScript(path), 0);
        EXPECT_TRUE(ProjectTrust::IsProbeScriptTrusted(path));
        EXPECT_EQ(ProjectTrust::Check(path), c.expected == State::Changed ? State::Changed : State::Trusted);
        // Yes to the question trusts the project with the probe script as it is now.
        ASSERT_EQ(ProjectTrust::Trust(path), 0);
        EXPECT_EQ(ProjectTrust::Check(path), State::Trusted);
    }
}

// A file larger than a project file may be is never hashed: a project of that size is not
// trusted, and a probe script of that size beside a trusted project is never taken for none.
TEST_F(ProjectTrustTest, FilesOver16MBAreNotHashed)
{
    const QString path = Write("p.tvdebug", m_minimal);
    ASSERT_EQ(ProjectTrust::Trust(path), 0);
    const QString script = Write("p.tarvo", "device = x\n");
    ASSERT_TRUE(QFile::resize(script, TvScript::kMaxProjectFileSize + 1));
    EXPECT_TRUE(ProjectTrust::FileHash(script).isEmpty());
    EXPECT_EQ(ProjectTrust::Check(path), State::ProbeScriptChanged);
    EXPECT_FALSE(ProjectTrust::IsProbeScriptTrusted(path));
    // Trusting it records nothing that would let it run.
    EXPECT_EQ(ProjectTrust::TrustProbeScript(path), -1);
    EXPECT_FALSE(ProjectTrust::IsProbeScriptTrusted(path));
    EXPECT_EQ(ProjectTrust::Check(path), State::ProbeScriptChanged);
    QFile::remove(script);
    EXPECT_EQ(ProjectTrust::Check(path), State::Trusted);

    const QString huge = Write("huge.tvdebug", m_minimal);
    ASSERT_TRUE(QFile::resize(huge, TvScript::kMaxProjectFileSize + 1));
    EXPECT_TRUE(ProjectTrust::FileHash(huge).isEmpty());
    EXPECT_EQ(ProjectTrust::Trust(huge), -1);
    EXPECT_EQ(ProjectTrust::Check(huge), State::Unknown);
    ASSERT_TRUE(QFile::resize(huge, TvScript::kMaxProjectFileSize));
    EXPECT_FALSE(ProjectTrust::FileHash(huge).isEmpty());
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
    // Saving trusts what the application wrote, not a probe script that appeared beside it.
    WriteFile(m_dir.filePath("created.tarvo"), "device = x\n");
    ASSERT_EQ(project->Save(created), 0);
    EXPECT_EQ(ProjectTrust::Check(created), State::ProbeScriptChanged);
    project->New();
    TvScript::Close();
}

} // namespace
