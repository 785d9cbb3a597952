#pragma once

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Writes a description file of the text into the folder; its path.
inline QString WriteRegisterFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}
