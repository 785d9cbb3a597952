#pragma once

// Members a class inherits through any depth of bases (ElfWrapSymProps.cpp).

#include "app/Types.h"
#include "elf/ELF.h"

#include <QList>
#include <QString>

namespace ElfWrap {

// Where an inherited member is: the index of each base from the class down to the one that
// declares it, and its index there.
struct CBaseClassMember
{
    QList<int> bases;
    int member = -1;
    bool ambiguous = false;
};

// The member of that name a class inherits, looked up depth first through its bases in their
// order: no bases and -1 when none declares it, or when bases of two different classes do
// (ambiguous).
CBaseClassMember FindInheritedMember(ELF_SYM_HANDLE type, const QString& name);

} // namespace ElfWrap
