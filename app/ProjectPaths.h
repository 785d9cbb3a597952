#pragma once

#include <QString>

// Paths of the open project as the file services see them; empty while no project is open.
// The project object keeps them current.
namespace App {

QString GetProjectFilePath();
QString GetProjectDirectory(); // canonical directory of the project file
QString GetProgramFilePath();  // the program or data file the project opened

void SetProjectFilePath(const QString& path);
void SetProgramFilePath(const QString& path);

} // namespace App
