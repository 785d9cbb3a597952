#pragma once

#include "app/Types.h"

#include <QMetaType>
#include <QString>

// A coprocessor register as MRC/MCR address it: coprocessor number, CRn, CRm, Op1, Op2. The
// device's coprocessor jobs take this record.
struct ARM_CPR
{
    U32 CpNum;
    U32 CRn;
    U32 CRm;
    U32 Op1;
    U32 Op2;
};

// The same five words as a value that travels in queued signals and has a text form.
struct CCopReg : ARM_CPR
{
    CCopReg() : ARM_CPR{0, 0, 0, 0, 0} {}
    CCopReg(U32 cpNum, U32 crn, U32 crm, U32 op1, U32 op2) : ARM_CPR{cpNum, crn, crm, op1, op2} {}

    // "CpNum=15,CRn=1,CRm=0,Op1=0,Op2=0".
    QString ToString() const;
    // Parses the text form, four or five positional numbers ("1,0,0,0" names coprocessor 15) or a
    // mix of both. 0, or -1 with the fields parsed so far changed and the others as they were.
    int FromString(const QString& text);

    bool operator==(const CCopReg& other) const
    {
        return CpNum == other.CpNum && CRn == other.CRn && CRm == other.CRm && Op1 == other.Op1 &&
               Op2 == other.Op2;
    }
};

static_assert(sizeof(ARM_CPR) == 20 && sizeof(CCopReg) == sizeof(ARM_CPR));

Q_DECLARE_METATYPE(CCopReg)
