/* Binary interface between the debugger and an RTOS plugin library. Plain C, so that plugin
 * authors include it as it is; the layout checks below compile on both sides.
 *
 * A plugin library exports four C functions:
 *   int  PLUGIN_GetName(char* buffer, int size);            size is 500; 0 when a name was written
 *   int  PLUGIN_GetVersion(uint32_t* version);              0 when the version was written
 *   void PLUGIN_SetAPI(const PLUGIN_HOST_API* host);        the host's functions, valid until unload
 *   int  PLUGIN_GetAPI(PLUGIN_API* api, uint32_t version);  version is 9; 0 when the table was filled
 * The debugger calls them, and the functions of PLUGIN_API, only on its GUI thread.
 *
 * The host functions may be called from any thread, with these limits:
 *   - the list-view commands (AddColumn, AddRow, DeleteColumn, DeleteRow, SetValue, SetIcon,
 *     SetColumnWidth, SetSelectedRow) do nothing off the GUI thread and return 0;
 *   - Clear, GetItemText, GetColumnCount, FindItem and GetRowCount return -1 off the GUI thread,
 *     and GetListViewId returns 0;
 *   - ReadMemory and ReadSymbolValue return -1 off the GUI thread;
 *   - FindSymbol works from any thread. */
#ifndef ZELVO_SCRIPT_PLUGIN_INTERFACE_H
#define ZELVO_SCRIPT_PLUGIN_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define PLUGIN_STATIC_ASSERT(cond, text) static_assert(cond, text)
extern "C" {
#else
#define PLUGIN_STATIC_ASSERT(cond, text) _Static_assert(cond, text)
#endif

#define PLUGIN_HOST_API_COUNT 17u
#define PLUGIN_API_VERSION 9u
#define PLUGIN_NAME_SIZE 500
#define PLUGIN_TASK_NAME_SIZE 264
#define PLUGIN_TASK_REG_COUNT 17
/* Register names handed to the task-register function, in the order of its values. */
#define PLUGIN_TASK_REG_NAMES "R0,R1,R2,R3,R4,R5,R6,R7,R8,R9,R10,R11,R12,SP,LR,PC,CPSR"

/* The host's functions. Results: see each line; list-view functions give -1 for an id of no
 * window. */
typedef struct PLUGIN_HOST_API
{
    uint64_t count; /* 17 */
    /* 0 with the symbol's address and byte size; with a member name, the member's offset and
     * size, or -1 when the type has no such member (both results 0). */
    int (*FindSymbol)(const char* name, const char* member, uint32_t* value, uint32_t* size);
    /* count when the bytes were read, 0 when the read failed, -1 for bad arguments. */
    int (*ReadMemory)(uint32_t address, uint32_t count, void* buffer);
    /* The list-view id of a plugin window; 0 when there is none. */
    uint32_t (*GetListViewId)(uint32_t windowId);
    /* Evaluates an expression into the buffer; -5 for a missing argument, < 0 on failure. */
    int (*ReadSymbolValue)(const char* expression, void* buffer, uint32_t size);
    int (*AddColumn)(uint32_t listView, const char* title);
    int (*AddRow)(uint32_t listView);
    int (*Clear)(uint32_t listView);
    int (*DeleteColumn)(uint32_t listView, uint32_t column);
    int (*DeleteRow)(uint32_t listView, uint32_t row);
    /* Copies at most size bytes; no terminating NUL when the text fills the buffer. */
    int (*GetItemText)(uint32_t listView, uint32_t row, uint32_t column, char* buffer, uint32_t size);
    int (*GetColumnCount)(uint32_t listView);
    int (*FindItem)(uint32_t listView, const char* text);
    int (*GetRowCount)(uint32_t listView);
    int (*SetValue)(uint32_t listView, uint32_t row, uint32_t column, const char* text);
    int (*SetIcon)(uint32_t listView, uint32_t row, uint32_t column, const char* icon);
    int (*SetColumnWidth)(uint32_t listView, uint32_t first, uint32_t second);
    int (*SetSelectedRow)(uint32_t listView, uint32_t row);
} PLUGIN_HOST_API;

/* What the host passes to the task-information function. */
typedef struct PLUGIN_TASK_INFO
{
    uint32_t id;
    uint32_t padding;
    char name[PLUGIN_TASK_NAME_SIZE]; /* NUL-terminated */
} PLUGIN_TASK_INFO;

/* The plugin's functions; a null pointer means the plugin does not provide one. */
typedef struct PLUGIN_API
{
    uint32_t version; /* set to 9 by the host */
    uint32_t padding;
    int (*IsWindowProvided)(int windowIndex); /* 0 to 3 */
    int (*GetTaskCount)(void);
    void (*GetTaskInfo)(int taskIndex, PLUGIN_TASK_INFO* info);
    int (*GetCurrentTaskId)(void);
    void (*GetTaskRegisters)(int taskId, const char* coreName, uint32_t values[PLUGIN_TASK_REG_COUNT],
                             uint8_t flags[PLUGIN_TASK_REG_COUNT], char* registerNames, int count);
    void (*OnWindowsCreated)(void);
    void (*OnTargetConnected)(void);
    void (*OnBeforeDisconnect)(void);
    void (*UpdateWindow)(uint32_t windowId);
    void (*SetTimelineHook)(void* timeline);
} PLUGIN_API;

typedef int (*PLUGIN_GET_NAME_FUNC)(char* buffer, int size);
typedef int (*PLUGIN_GET_VERSION_FUNC)(uint32_t* version);
typedef void (*PLUGIN_SET_API_FUNC)(const PLUGIN_HOST_API* host);
typedef int (*PLUGIN_GET_API_FUNC)(PLUGIN_API* api, uint32_t version);

#define PLUGIN_EXPORT_GET_NAME "PLUGIN_GetName"
#define PLUGIN_EXPORT_GET_VERSION "PLUGIN_GetVersion"
#define PLUGIN_EXPORT_SET_API "PLUGIN_SetAPI"
#define PLUGIN_EXPORT_GET_API "PLUGIN_GetAPI"

PLUGIN_STATIC_ASSERT(sizeof(void*) == 8, "the interface is laid out for 64-bit pointers");
PLUGIN_STATIC_ASSERT(sizeof(PLUGIN_HOST_API) == 144, "PLUGIN_HOST_API size");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, count) == 0, "PLUGIN_HOST_API count");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, FindSymbol) == 8, "FindSymbol");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, ReadMemory) == 16, "ReadMemory");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, GetListViewId) == 24, "GetListViewId");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, ReadSymbolValue) == 32, "ReadSymbolValue");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, AddColumn) == 40, "AddColumn");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, AddRow) == 48, "AddRow");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, Clear) == 56, "Clear");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, DeleteColumn) == 64, "DeleteColumn");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, DeleteRow) == 72, "DeleteRow");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, GetItemText) == 80, "GetItemText");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, GetColumnCount) == 88, "GetColumnCount");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, FindItem) == 96, "FindItem");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, GetRowCount) == 104, "GetRowCount");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, SetValue) == 112, "SetValue");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, SetIcon) == 120, "SetIcon");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, SetColumnWidth) == 128, "SetColumnWidth");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_HOST_API, SetSelectedRow) == 136, "SetSelectedRow");

PLUGIN_STATIC_ASSERT(sizeof(PLUGIN_TASK_INFO) == 272, "PLUGIN_TASK_INFO size");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_TASK_INFO, id) == 0, "task id");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_TASK_INFO, name) == 8, "task name");

PLUGIN_STATIC_ASSERT(sizeof(PLUGIN_API) == 88, "PLUGIN_API size");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_API, version) == 0, "version");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_API, IsWindowProvided) == 8, "IsWindowProvided");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_API, GetTaskCount) == 16, "GetTaskCount");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_API, GetTaskInfo) == 24, "GetTaskInfo");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_API, GetCurrentTaskId) == 32, "GetCurrentTaskId");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_API, GetTaskRegisters) == 40, "GetTaskRegisters");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_API, OnWindowsCreated) == 48, "OnWindowsCreated");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_API, OnTargetConnected) == 56, "OnTargetConnected");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_API, OnBeforeDisconnect) == 64, "OnBeforeDisconnect");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_API, UpdateWindow) == 72, "UpdateWindow");
PLUGIN_STATIC_ASSERT(offsetof(PLUGIN_API, SetTimelineHook) == 80, "SetTimelineHook");

#ifdef __cplusplus
}
#endif

#endif
