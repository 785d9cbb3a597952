/* Runnable Cortex-M3 semihosting program: the console, console input, a host file by a relative
 * name written, sought, measured and read back, a host file by an absolute name in the directory
 * that ends the debugger's command line, the declined operations, the error number and the exit.
 * What it learns is kept in g_results for the tests. */
#include <stdint.h>

enum {
    SYS_OPEN = 0x01,
    SYS_CLOSE = 0x02,
    SYS_WRITE = 0x05,
    SYS_READ = 0x06,
    SYS_READC = 0x07,
    SYS_SEEK = 0x0A,
    SYS_FLEN = 0x0C,
    SYS_TMPNAM = 0x0D,
    SYS_REMOVE = 0x0E,
    SYS_RENAME = 0x0F,
    SYS_SYSTEM = 0x12,
    SYS_ERRNO = 0x13,
    SYS_GET_CMDLINE = 0x15,
    SYS_EXIT = 0x18,
};

enum { MODE_READ = 0, MODE_WRITE = 4 };

/* Results in call order; the tests read them by name. */
struct Results {
    uint32_t ttHandle;
    uint32_t readLeft;   /* SYS_READ of 5 console characters: bytes not read */
    uint32_t readChar;   /* SYS_READC */
    uint32_t fileHandle;
    uint32_t writeLeft;
    uint32_t seek;
    uint32_t length;     /* SYS_FLEN after the writes */
    uint32_t backLeft;   /* reading the file back: bytes not read */
    uint32_t absHandle;
    uint32_t badClose;   /* closing a handle never opened */
    uint32_t errorNumber;
    uint32_t done;
};

volatile struct Results g_results;
char g_input[6];
char g_back[16];
char g_cmdline[256];
char g_absName[300];

static uint32_t Call(uint32_t op, const void* param)
{
    register uint32_t r0 __asm__("r0") = op;
    register const void* r1 __asm__("r1") = param;
    __asm__ volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

static uint32_t Length(const char* text)
{
    uint32_t n = 0;
    while (text[n]) n++;
    return n;
}

static uint32_t Open(const char* name, uint32_t mode)
{
    uint32_t block[3] = {(uint32_t)name, mode, Length(name)};
    return Call(SYS_OPEN, block);
}

static uint32_t Write(uint32_t handle, const void* data, uint32_t size)
{
    uint32_t block[3] = {handle, (uint32_t)data, size};
    return Call(SYS_WRITE, block);
}

static uint32_t Read(uint32_t handle, void* data, uint32_t size)
{
    uint32_t block[3] = {handle, (uint32_t)data, size};
    return Call(SYS_READ, block);
}

static uint32_t OneWord(uint32_t op, uint32_t word)
{
    uint32_t block[1] = {word};
    return Call(op, block);
}

static void Puts(uint32_t handle, const char* text) { Write(handle, text, Length(text)); }

int main(void)
{
    uint32_t tt = Open(":tt", MODE_WRITE);
    g_results.ttHandle = tt;
    Puts(tt, "Console says hello\n");

    g_results.readLeft = Read(tt, g_input, 5);
    g_results.readChar = Call(SYS_READC, 0);
    Puts(tt, "Input: ");
    Write(tt, g_input, 5);
    Puts(tt, "\n");

    uint32_t file = Open("sh_out.txt", MODE_WRITE);
    g_results.fileHandle = file;
    g_results.writeLeft = Write(file, "0123456789", 10);
    uint32_t seek[2] = {file, 4};
    g_results.seek = Call(SYS_SEEK, seek);
    Write(file, "AB", 2);
    g_results.length = OneWord(SYS_FLEN, file);
    OneWord(SYS_CLOSE, file);
    file = Open("sh_out.txt", MODE_READ);
    g_results.backLeft = Read(file, g_back, 10);
    OneWord(SYS_CLOSE, file);

    /* The last word of the command line names a directory. */
    uint32_t cmdline[2] = {(uint32_t)g_cmdline, sizeof(g_cmdline)};
    if (Call(SYS_GET_CMDLINE, cmdline) == 0) {
        const char* dir = g_cmdline;
        for (const char* p = g_cmdline; *p; p++)
            if (*p == ' ') dir = p + 1;
        uint32_t n = 0;
        while (dir[n] && n < 250) {
            g_absName[n] = dir[n];
            n++;
        }
        const char* leaf = "/sh_abs.txt";
        for (uint32_t i = 0; leaf[i]; i++) g_absName[n++] = leaf[i];
        g_absName[n] = 0;
        uint32_t abs = Open(g_absName, MODE_WRITE);
        g_results.absHandle = abs;
        Puts(abs, "absolute\n");
        OneWord(SYS_CLOSE, abs);
    }

    Call(SYS_TMPNAM, 0);
    Call(SYS_REMOVE, 0);
    Call(SYS_RENAME, 0);
    Call(SYS_SYSTEM, 0);

    g_results.badClose = OneWord(SYS_CLOSE, 0x7777);
    g_results.errorNumber = Call(SYS_ERRNO, 0);
    g_results.done = 1;
    uint32_t reason = 0x20026;
    Call(SYS_EXIT, &reason);
    for (;;) {
    }
}
