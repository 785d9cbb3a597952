/* What the test plugin saw and what the tests tell it, shared by the plugin and the tests through
 * the plugin's one extra export, TESTPLUGIN_GetState. */
#ifndef ZELVO_TEST_PLUGIN_STATE_H
#define ZELVO_TEST_PLUGIN_STATE_H

#include "script/PluginInterface.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TEST_PLUGIN_NAME "Zelvo test RTOS"
#define TEST_PLUGIN_VERSION 31415u
#define TEST_PLUGIN_TASKS 4
#define TEST_PLUGIN_TIMELINE_ADDRESSES 16

typedef struct TEST_PLUGIN_STATE
{
    /* Told by the tests */
    int taskCount;          /* reported by the task-count function */
    int callFromThread;     /* the update function also calls host functions from a thread of its own */
    uint32_t timelineCount; /* count written to the timeline's task-switch list, may exceed 16 */
    uint32_t timelineAddresses[TEST_PLUGIN_TIMELINE_ADDRESSES]; /* addresses written to it */
    /* Told by the tests, for a real table window; all zero keeps the two-row update above */
    char runningIcon[32]; /* icon name of the running task's first cell; empty: "running" */
    int clearFirst;       /* the update empties the table first and adds columns only to a table without */
    int taskTable;        /* one row per reported task: decimal id in column 0, name in column 1 */
    /* The task-register function writes taskRegisters[t] for the task of index t and clears the
     * flags of the registers whose taskRegisterKnown[t] is set; with useTaskRegisters off it writes
     * id + index and leaves every flag set. */
    int useTaskRegisters;
    uint32_t taskRegisters[TEST_PLUGIN_TASKS][PLUGIN_TASK_REG_COUNT];
    uint8_t taskRegisterKnown[TEST_PLUGIN_TASKS][PLUGIN_TASK_REG_COUNT];
    /* Seen by the plugin */
    int taskInfoCalls;
    int updateCalls;
    int timelineHookCalls;
    uint32_t updatedWindow;
    uint32_t listView;
    int commandResults; /* sum of the list-view command results */
    int columnCount;
    int rowCount;
    int foundRow;
    int missingRow;
    char itemText[16];
    int itemTextResult;
    uint32_t noWindowListView;
    int noWindowAddRow;
    int kvtResult;
    uint32_t kvtAddress;
    uint32_t kvtSize;
    int memberResult;
    uint32_t memberOffset;
    uint32_t memberSize;
    int missingMemberResult;
    uint32_t missingMemberValue;
    uint32_t missingMemberSize;
    int readMemoryResult;
    uint8_t counterBytes[4];
    int readSymbolValueResult;
    uint32_t upSize;
    /* Seen by the task-register function */
    int registerCalls;
    int registerTaskId;
    char registerCore[32];
    int registerNameCount; /* names found splitting the name text in place */
    int registerCount;
    /* Seen on the plugin's thread */
    int threadAddRow;
    int threadRowCount;
    int threadReadMemory;
    int threadReadSymbolValue;
    uint32_t threadListView;
    int threadKvtResult;
    uint32_t threadKvtAddress;
} TEST_PLUGIN_STATE;

typedef TEST_PLUGIN_STATE* (*TEST_PLUGIN_GET_STATE_FUNC)(void);

#ifdef __cplusplus
}
#endif

#endif
