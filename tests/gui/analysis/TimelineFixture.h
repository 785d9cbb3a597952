#pragma once

// The span model over a fixture program (demo_cm3.elf unless told): the program open, its
// instruction cache over the program image only, and the function table built; everything released
// after each test.
#include "../../elf/ICacheTestUtil.h"
#include "elf/ElfWrap.h"
#include "gui/analysis/TimelineSpans.h"
#include "probe/DemoFirmware.h"

#include <gtest/gtest.h>

#include <memory>

class TimelineDemoTest : public testing::Test
{
protected:
    explicit TimelineDemoTest(const char* file = "demo_cm3.elf") : m_file(file) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_demo.Load(m_file));
        ASSERT_EQ(ElfWrap::Open(QStringLiteral(ZELVO_FIRMWARE_DIR "/") + QString::fromUtf8(m_file)), 0);
        m_icache = std::make_unique<CICacheScope>();
        ASSERT_EQ(TL_Init(), 0);
    }
    void TearDown() override
    {
        TL_Exit();
        m_icache.reset();
        ElfWrap::Close();
    }

    // Function index of a demo function; TL_NO_FUNCTION when the table has none.
    U32 Func(const char* name) const
    {
        U32 count = 0;
        const TL_FUNC_INFO* funcs = TL_GetFuncTable(&count);
        for (U32 i = 0; i < count; ++i)
            if (funcs[i].start == m_demo.Symbol(name)) return i;
        return TL_NO_FUNCTION;
    }

    const char* m_file;
    CDemoFirmware m_demo;
    std::unique_ptr<CICacheScope> m_icache;
};
