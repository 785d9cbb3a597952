#pragma once

#include "ScriptedPrompter.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

// The view row of the device of that name in the device selection dialog's table; -1 when the
// table does not show it.
inline int DeviceTableRow(QTableView* table, const QString& name)
{
    const QAbstractItemModel* model = table->model();
    for (int row = 1; row < model->rowCount(); ++row) {
        if (model->index(row, 1).data().toString() == name) return row;
    }
    return -1;
}

// Clicks the row of the device in the device selection dialog, as a user picks it.
inline DialogAction ClickDevice(const QString& name)
{
    return [name](QDialog* dialog) {
        auto* table = dialog->findChild<QTableView*>(QStringLiteral("tableView"));
        const int row = table ? DeviceTableRow(table, name) : -1;
        if (row < 0) {
            ADD_FAILURE() << "No row of " << name.toStdString();
            return;
        }
        const QModelIndex index = table->model()->index(row, 1);
        table->scrollTo(index);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
    };
}
