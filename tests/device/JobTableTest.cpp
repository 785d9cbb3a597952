/*
 * Pins the static facts the device code keeps about each job type, and the rules for attaching a
 * buffer to a job record. Expected rows written with plain numbers are compared with what the
 * lookup functions return, and a count over the type range then catches types that have no
 * expected row. The buffer test works on records on the stack and schedules nothing, so no result
 * here depends on a connection or on the device thread.
 */
#include "device/Device.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One expected row. Numbers outside the table get a row too, because the lookups must answer for
// any value, even 0xFFFFFFFF.
struct ExpectedJob
{
    // A literal number instead of a JT_ constant, so the test also fixes the value under which
    // each name is found.
    U32 type;
    const char* name;
    U32 queue;
    // The default that WaitForJob falls back on when it is given 0xFFFFFFFF.
    U32 timeout;
    // When true, ScheduleJob refuses a job of this type that carries no buffer.
    bool buffer;
};

// Written out independently of the table the code uses.
const ExpectedJob kJobs[] = {
    {1, "JT_CONNECT", 0, 120000, false},
    {2, "JT_DISCONNECT", 0, 5000, false},
    {3, "JT_RESET", 0, 60000, false},
    {4, "JT_HALT", 0, 5000, false},
    {5, "JT_CONTINUE", 0, 5000, false},
    {6, "JT_STEP_INST", 0, 5000, false},
    {7, "JT_STEP_INTO", 0, 5000, false},
    {8, "JT_STEP_OVER", 0, 5000, false},
    {9, "JT_STEP_OUT", 0, 5000, false},
    {11, "JT_RUN_TO", 0, 5000, false},
    {12, "JT_EXEC_TARVO_CMD", 0, 60000, true},
    {13, "JT_EDIT_BP", 0, 5000, false},
    {14, "JT_SET_BP", 0, 5000, false},
    {15, "JT_SET_BPS", 0, 5000, true},
    {16, "JT_CLEAR_BP", 0, 5000, false},
    {17, "JT_CLEAR_BPS", 0, 5000, true},
    {18, "JT_CLEAR_ALL_BPS", 0, 5000, false},
    {19, "JT_RESET_BPS", 0, 5000, false},
    {20, "JT_SET_WPS", 0, 5000, true},
    {21, "JT_CLEAR_WPS", 0, 5000, true},
    {22, "JT_CLEAR_ALL_WPS", 0, 5000, false},
    {23, "JT_READ_REG", 1, 5000, false},
    {24, "JT_WRITE_REG", 0, 5000, false},
    {25, "JT_READ_CP_REG", 1, 5000, true},
    {26, "JT_WRITE_CP_REG", 0, 5000, true},
    {27, "JT_READ_REGS", 1, 5000, true},
    {28, "JT_END_DOWNLOAD", 0, 120000, false},
    {29, "JT_READ_MEM", 1, 10000, false},
    {30, "JT_WRITE_MEM", 0, 120000, true},
    {31, "JT_WRITE_MEM_MULTIPLE", 0, 5000, true},
    {32, "JT_READ_BYTE", 0, 5000, false},
    {33, "JT_WRITE_BYTE", 0, 5000, false},
    {34, "JT_RESET_TARGET_EXEC_STATE", 0, 5000, false},
    {35, "JT_SET_TARGET_EXEC_STATE", 0, 5000, true},
    {36, "JT_READ_LOCATION", 1, 5000, true},
    {37, "JT_READ_LOCS", 1, 5000, true},
    {38, "JT_WRITE_LOCATION", 0, 5000, true},
    {39, "JT_SET_SH_INPUT_TEXT", 1, 5000, true},
    {40, "JT_DISASS_INST", 1, 5000, true},
    {41, "JT_DISASS_INSTRS_EX", 1, 5000, true},
    {42, "JT_DISASS_ARANGES", 1, 5000, true},
    {43, "JT_ENABLE_SIMPLE_TRACE", 0, 5000, false},
    {44, "JT_DISABLE_SIMPLE_TRACE", 0, 5000, false},
    {45, "JT_START_SIMPLE_TRACE", 0, 5000, false},
    {46, "JT_STOP_SIMPLE_TRACE", 0, 5000, false},
    {47, "JT_READ_SIMPLE_TRACE", 1, 5000, true},
    {48, "JT_READ_INST_STATS", 1, 5000, true},
    {49, "JT_FLUSH_STRACE_BUFFER", 0, 5000, false},
    {50, "JT_START_SWO_TRACE", 0, 10000, false},
    {51, "JT_STOP_SWO_TRACE", 0, 10000, false},
    {52, "JT_READ_SWO_TRACE", 1, 5000, true},
    {53, "JT_SWO_GET_COMPAT_SPEEDS", 0, 5000, true},
    {54, "JT_START_KVT", 0, 10000, false},
    {55, "JT_STOP_KVT", 0, 10000, false},
    {56, "JT_FLUSH_KVT", 1, 10000, false},
    {57, "JT_READ_KVT", 1, 5000, true},
    {58, "JT_WRITE_KVT", 1, 5000, false},
    {59, "JT_START_HSS", 0, 10000, false},
    {60, "JT_STOP_HSS", 0, 10000, false},
    {61, "JT_READ_HSS", 1, 5000, true},
    {62, "JT_CONFIGURE", 0, 60000, true},
    {63, "JT_SET_CONFIG_PARAM", 0, 5000, false},
    {64, "JT_GET_DEVICE_INFO", 1, 5000, true},
    {65, "JT_MEASURE_CORE_SPEED", 2, 5000, false},
    // Values outside the table.
    {0, "Unknown", 2, 5000, false},
    {10, "Unknown", 1, 5000, false},
    {66, "Unknown", 1, 5000, false},
    {67, "Last", 2, 5000, false},
    {68, "Unknown", 1, 5000, false},
    {0xFFFFFFFF, "Unknown", 1, 5000, false},
};

TEST(JobTable, EveryTypeHasItsNameQueueTimeoutAndBufferRule)
{
    for (const ExpectedJob& e : kJobs) {
        // Adds the type number to a failure message, since every row runs through the same checks.
        SCOPED_TRACE(e.type);
        EXPECT_STREQ(CDevice::GetJobName(e.type), e.name);
        EXPECT_EQ(CDevice::GetJobQueue(e.type), e.queue);
        EXPECT_EQ(CDevice::GetJobTimeout(e.type), e.timeout);
        EXPECT_EQ(DeviceJobTable::Get(e.type).needsBuffer, e.buffer);
    }
    // Every listed type has a row and nothing else between 1 and 65 is missing but 10.
    int rows = 0;
    for (U32 t = 1; t < JT_LAST; ++t) {
        if (strcmp(CDevice::GetJobName(t), "Unknown") != 0) ++rows;
    }
    // The numbers 1 to 65 without 10 make 64. A type named in the code's table but not added to
    // kJobs raises the count and fails here.
    EXPECT_EQ(rows, 64);
}

TEST(JobTable, SetJobBufferCopiesDataWithATerminatorAndRefusesBadRequests)
{
    // The zeroed record matters: a slot counts as free only while nothing is attached to it.
    DEVICE_JOB job{};
    job.type = JT_READ_MEM;
    ASSERT_EQ(CDevice::SetJobBuffer(&job, 0, 3, "abc"), 0);
    // Three bytes were requested; the added terminator makes the size 4, so text can be read back
    // as a C string.
    EXPECT_EQ(job.size0, 4u);
    EXPECT_STREQ(reinterpret_cast<const char*>(job.buffer0), "abc");
    // Without source data the buffer is still allocated, and its bytes read as zero.
    ASSERT_EQ(CDevice::SetJobBuffer(&job, 1, 2, nullptr), 0);
    EXPECT_EQ(job.buffer1[0], 0);
    EXPECT_EQ(job.buffer1[1], 0);

    // Slot 0 still holds "abc"; replacing it silently would lose the only pointer to that
    // allocation.
    EXPECT_EQ(CDevice::SetJobBuffer(&job, 0, 3, "xyz"), -1);                         // already attached
    EXPECT_EQ(CDevice::SetJobBuffer(&job, 3, 3, "xyz"), -1);                         // no fourth buffer
    EXPECT_EQ(CDevice::SetJobBuffer(&job, 2, 0, "xyz"), -1);                         // empty
    // Slot 2 is still free, so only the size can cause this refusal.
    EXPECT_EQ(CDevice::SetJobBuffer(&job, 2, JOB_MAX_BUFFER_SIZE + 1, nullptr), -1); // too large
    EXPECT_EQ(CDevice::SetJobBuffer(nullptr, 0, 1, "x"), -1);
    // A fresh record with free slots, so only its type can be the reason for the refusal.
    DEVICE_JOB last{};
    last.type = JT_LAST;
    EXPECT_EQ(CDevice::SetJobBuffer(&last, 0, 1, "x"), -1);

    // A record outside the rings is not a job of the device: its buffers stay the builder's.
    EXPECT_FALSE(CDevice::GetInstance()->IsValidJob(&job));
    // The buffers are arrays owned by this test, hence delete[]. Slot 2 needs none, as both
    // requests for it were refused.
    delete[] job.buffer0;
    delete[] job.buffer1;
}

} // namespace
