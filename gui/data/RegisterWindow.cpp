#include "gui/data/RegisterWindow.h"

#include "gui/framework/NameListModel.h"
#include "probe/TarvoRegs.h"

CRegisterWindow::CRegisterWindow(QWidget* parent, Qt::WindowFlags flags)
    : CModelViewWindow(parent, QStringLiteral("RegisterWindow"), flags)
{
    m_registers = new CRegistersDataModel(this);
    Gui::SetupListView(this, m_registers);
    IRegisterServices::Set(this);
}

CRegisterWindow::~CRegisterWindow()
{
    if (IRegisterServices::Get() == this) IRegisterServices::Set(nullptr);
}

CRegisterWindow* CRegisterWindow::GetInstance(QWidget* parent)
{
    return Gui::GetWindowInstance<CRegisterWindow>(parent);
}

void CRegisterWindow::Init() {}

bool CRegisterWindow::HasCpuSvdFile(const QString& name)
{
    return m_registers->HasCpuSvdFile(name);
}

int CRegisterWindow::GetRegIdx(const QString& name)
{
    return IRegisterServices::FindItemByName(name);
}

QString CRegisterWindow::GetRegName(int number)
{
    for (const TARVO_REG_DESC& reg : g_aTarvoCmRegs) {
        if (int(reg.index) == number) return QString::fromLatin1(reg.sName);
    }
    return QString();
}

int CRegisterWindow::GetTarvoRegIdx(const QString& name)
{
    return IRegisterServices::FindItemByName(name);
}

QString CRegisterWindow::GetSVDFilePathForCore(const QString& /*core*/)
{
    return QString();
}

bool CRegisterWindow::UpdateCpuSvdFile(QStringList& files)
{
    files.clear();
    return false;
}
