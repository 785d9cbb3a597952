#pragma once

#include "gui/data/RegistersDataModel.h"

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

// The item of that name: a top-level one, else the first found in a top-level item's subtree.
inline RegItem* FindRegItem(CRegistersDataModel* model, const QString& name)
{
    for (RegItem* top : model->GetTopLevelItems()) {
        if (top->name == name) return top;
        if (RegItem* found = model->FindItemInTree(top, name)) return found;
    }
    return nullptr;
}
