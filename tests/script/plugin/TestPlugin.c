/* A plugin built in four variants from this source: complete, one export missing, a name that
 * fails, and a table refused as a plugin of another interface version would. */
#include "TestPluginState.h"
#include "script/PluginInterface.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>

/* Keeps one static state struct that the tests both fill in and read, and reports through it what
   the host's functions returned. The host has to pass its function table to PLUGIN_SetAPI before
   it calls PLUGIN_GetAPI, which hands out the callbacks. UpdateWindow then does most of the work:
   it calls back through s_host, fills the list view and stores each result, while the task
   callbacks answer from s_tasks and the state. No lock guards the state; the extra thread is
   joined before the update goes on. */
#define EXPORT __attribute__((visibility("default")))

/* Just the pointer is kept, so the host's table has to stay alive for as long as callbacks can
   run. */
static const PLUGIN_HOST_API* s_host;
static TEST_PLUGIN_STATE s_state = {.taskCount = 3};

/* The order matters: entry 0 is the one GetCurrentTaskId reports, and an entry's index also
   selects its row in taskRegisters. */
static const struct
{
    uint32_t id;
    const char* name;
} s_tasks[TEST_PLUGIN_TASKS] = {
    {0x20000100u, "Main"}, {0x20000200u, "Idle"}, {0x20000300u, "Timer"}, {0x20000400u, NULL}};

EXPORT TEST_PLUGIN_STATE* TESTPLUGIN_GetState(void)
{
    return &s_state;
}

static int IsWindowProvided(int index)
{
    return index == 0;
}

/* Starts at 3, so the nameless fourth task is reported once a test raises the count to 4. */
static int GetTaskCount(void)
{
    return s_state.taskCount;
}

static void GetTaskInfo(int index, PLUGIN_TASK_INFO* info)
{
    ++s_state.taskInfoCalls;
    /* An index out of range is counted above but leaves info as the caller prepared it. */
    if (index < 0 || index >= TEST_PLUGIN_TASKS) return;
    info->id = s_tasks[index].id;
    /* A task without a name fills the field to its last byte, so a reader has to stop at the
       field's size. */
    if (s_tasks[index].name)
        snprintf(info->name, sizeof(info->name), "%s", s_tasks[index].name);
    else
        memset(info->name, 'L', sizeof(info->name)); /* no terminating NUL */
}

static int GetCurrentTaskId(void)
{
    return (int)s_tasks[0].id;
}

static void GetTaskRegisters(int taskId, const char* coreName, uint32_t values[PLUGIN_TASK_REG_COUNT],
                             uint8_t flags[PLUGIN_TASK_REG_COUNT], char* registerNames, int count)
{
    TEST_PLUGIN_STATE* st = &s_state;
    ++st->registerCalls;
    st->registerTaskId = taskId;
    st->registerCount = count;
    snprintf(st->registerCore, sizeof(st->registerCore), "%s", coreName ? coreName : "");
    /* Split in place, as a plugin that looks its registers up by name does. */
    st->registerNameCount = 0;
    char* save = NULL;
    /* strtok_r writes NULs over the commas, so the caller's text must be writable. Empty names are
       skipped: "R0,,R1" counts 2. */
    for (char* name = strtok_r(registerNames, ",", &save); name; name = strtok_r(NULL, ",", &save))
        ++st->registerNameCount;
    /* Stays -1 for an unknown id; with useTaskRegisters on, values and flags are then left
       untouched. */
    int task = -1;
    for (int t = 0; t < TEST_PLUGIN_TASKS; ++t) {
        if (s_tasks[t].id == (uint32_t)taskId) task = t;
    }
    for (int i = 0; i < count && i < PLUGIN_TASK_REG_COUNT; ++i) {
        if (!st->useTaskRegisters) {
            /* Register 2 of task 0x20000100 reads 0x20000102, so a mixed-up task or register shows
               in the value. */
            values[i] = (uint32_t)taskId + (uint32_t)i;
            flags[i] = 1;
        } else if (task >= 0) {
            values[i] = st->taskRegisters[task][i];
            /* An unknown register keeps the flag the caller passed in, although its value has been
               written. */
            if (st->taskRegisterKnown[task][i]) flags[i] = 0;
        }
    }
}

/* The table a real plugin keeps: the tasks in rows with their decimal ids first, the running
 * one marked. */
static void FillTaskTable(uint32_t lv)
{
    TEST_PLUGIN_STATE* st = &s_state;
    const char* icon = st->runningIcon[0] ? st->runningIcon : "running";
    if (s_host->GetColumnCount(lv) == 0)
        st->commandResults += s_host->AddColumn(lv, "Id") + s_host->AddColumn(lv, "Name");
    /* Rows are addressed by task index, which fits only if the table held no rows before;
       clearFirst provides that on repeated updates. */
    for (int t = 0; t < st->taskCount && t < TEST_PLUGIN_TASKS; ++t) {
        char id[16];
        /* Decimal text: 0x20000100 becomes "536871168". */
        snprintf(id, sizeof(id), "%u", (unsigned)s_tasks[t].id);
        st->commandResults += s_host->AddRow(lv) + s_host->SetValue(lv, (uint32_t)t, 0, id) +
                              s_host->SetValue(lv, (uint32_t)t, 1, s_tasks[t].name ? s_tasks[t].name : "");
        if (s_tasks[t].id == (uint32_t)GetCurrentTaskId())
            st->commandResults += s_host->SetIcon(lv, (uint32_t)t, 0, icon);
    }
    st->commandResults += s_host->SetSelectedRow(lv, 1);
}

/* Takes the list view from the state, so UpdateWindow must have stored it before the thread
   starts. The symbol value and size share a scratch variable and are dropped; the result codes are
   what the tests get. */
static void* HostCallsOnThread(void* arg)
{
    (void)arg;
    uint8_t byte = 0;
    uint32_t value = 0;
    s_state.threadAddRow = s_host->AddRow(s_state.listView);
    s_state.threadRowCount = s_host->GetRowCount(s_state.listView);
    s_state.threadReadMemory = s_host->ReadMemory(0x20000004u, 1, &byte);
    s_state.threadReadSymbolValue = s_host->ReadSymbolValue("g_counter", &value, sizeof(value));
    s_state.threadListView = s_host->GetListViewId(0);
    s_state.threadKvtResult = s_host->FindSymbol("_HALVIK_KVT", NULL, &s_state.threadKvtAddress, &value);
    return NULL;
}

static void UpdateWindow(uint32_t windowId)
{
    TEST_PLUGIN_STATE* st = &s_state;
    const uint32_t lv = s_host->GetListViewId(windowId);
    ++st->updateCalls;
    st->updatedWindow = windowId;
    st->listView = lv;
    /* Restarts the sum, so it covers the latest update alone. */
    st->commandResults = st->clearFirst ? s_host->Clear(lv) : 0;
    if (st->taskTable) {
        FillTaskTable(lv);
    } else {
        /* Without clearFirst the columns are added on every update, even to a table that already
           has them. */
        if (!st->clearFirst || s_host->GetColumnCount(lv) == 0)
            st->commandResults += s_host->AddColumn(lv, "Name") + s_host->AddColumn(lv, "Id");
        st->commandResults += s_host->AddRow(lv) + s_host->SetValue(lv, 0, 0, "Main") +
                              s_host->SetValue(lv, 0, 1, "0x20000100") +
                              s_host->SetIcon(lv, 0, 0, st->runningIcon[0] ? st->runningIcon : "running") +
                              s_host->AddRow(lv) + s_host->SetValue(lv, 1, 0, "Idle") +
                              s_host->SetColumnWidth(lv, 0, 80) + s_host->SetSelectedRow(lv, 1);
    }
    st->columnCount = s_host->GetColumnCount(lv);
    st->rowCount = s_host->GetRowCount(lv);
    st->foundRow = s_host->FindItem(lv, "Idle");
    st->missingRow = s_host->FindItem(lv, "Nobody");
    /* The filler is not zero, so a missing terminator or untouched bytes stay visible after the
       call. */
    memset(st->itemText, 0x7F, sizeof(st->itemText));
    st->itemTextResult = s_host->GetItemText(lv, 0, 1, st->itemText, sizeof(st->itemText));
    st->noWindowListView = s_host->GetListViewId(99);
    /* Uses an id that GetListViewId did not return here, to record how the host answers it. */
    st->noWindowAddRow = s_host->AddRow(lv + 1);

    st->kvtResult = s_host->FindSymbol("_HALVIK_KVT", NULL, &st->kvtAddress, &st->kvtSize);
    st->memberResult = s_host->FindSymbol("_HALVIK_KVT", "channel", &st->memberOffset, &st->memberSize);
    /* Preset to all ones so that a test can see whether the failed lookup changed its outputs. */
    st->missingMemberValue = st->missingMemberSize = 0xFFFFFFFFu;
    st->missingMemberResult =
        s_host->FindSymbol("_HALVIK_KVT", "nosuch", &st->missingMemberValue, &st->missingMemberSize);
    st->readMemoryResult = s_host->ReadMemory(0x20000004u, sizeof(st->counterBytes), st->counterBytes);
    st->readSymbolValueResult =
        s_host->ReadSymbolValue("_HALVIK_KVT.channel[0].up.size", &st->upSize, sizeof(st->upSize));

    if (st->callFromThread) {
        pthread_t thread;
        /* The join completes the thread's writes before the update returns. It also blocks the
           calling thread, so the host must serve those calls without waiting for it. If creation
           fails, the thread fields keep their old values. */
        if (pthread_create(&thread, NULL, HostCallsOnThread, NULL) == 0) pthread_join(thread, NULL);
    }
}

/* The timeline's task-switch list: a count and room for 16 addresses. */
static void SetTimelineHook(void* timeline)
{
    ++s_state.timelineHookCalls;
    uint32_t* list = (uint32_t*)timeline;
    list[0] = s_state.timelineCount;
    /* All 16 addresses are copied whatever the count: a count of 20 still comes with 16, and the
       list needs room for 17 words. */
    memcpy(list + 1, s_state.timelineAddresses, sizeof(s_state.timelineAddresses));
}

EXPORT int PLUGIN_GetName(char* buffer, int size)
{
#ifdef TEST_PLUGIN_NAME_FAILS
    (void)buffer;
    (void)size;
    return -1;
#else
    snprintf(buffer, (size_t)size, "%s", TEST_PLUGIN_NAME);
    return 0;
#endif
}

#ifndef TEST_PLUGIN_NO_VERSION_EXPORT
EXPORT int PLUGIN_GetVersion(uint32_t* version)
{
    *version = TEST_PLUGIN_VERSION;
    return 0;
}
#endif

EXPORT void PLUGIN_SetAPI(const PLUGIN_HOST_API* host)
{
    s_host = host;
}

EXPORT int PLUGIN_GetAPI(PLUGIN_API* api, uint32_t version)
{
#ifdef TEST_PLUGIN_OTHER_VERSION
    /* Refuses the version in the shared header and accepts the next one, without looking at the
       host table. */
    if (version != PLUGIN_API_VERSION + 1) return -1;
#else
    /* The entry count is compared before any callback is handed out, since a shorter host table
       would be read past its end. On refusal api stays unchanged. */
    if (version != PLUGIN_API_VERSION || s_host == NULL || s_host->count != PLUGIN_HOST_API_COUNT) return -1;
#endif
    api->IsWindowProvided = IsWindowProvided;
    api->GetTaskCount = GetTaskCount;
    api->GetTaskInfo = GetTaskInfo;
    api->GetCurrentTaskId = GetCurrentTaskId;
    api->GetTaskRegisters = GetTaskRegisters;
    api->UpdateWindow = UpdateWindow;
    api->SetTimelineHook = SetTimelineHook;
    return 0;
}
