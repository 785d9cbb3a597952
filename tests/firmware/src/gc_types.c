/* C unit of the garbage-collected firmware (DWARF 4 among DWARF 5 units): declarator syntax of
   type names. */
struct _reent
{
    int _errno;
};

static struct _reent s_reent;
/* Only the pointer is const; the structure behind it stays writable. */
struct _reent* const g_impure = &s_reent;
static int s_rows[2][3];
/* Points to a whole row of three ints, not to a single int, so (*g_rowPtr)[2] reads s_rows[1][2]
   and adding one would step a full row. */
int (*g_rowPtr)[3] = &s_rows[1];
static int Inc(int v)
{
    return v + 1;
}
/* Slot 2 is null, so a caller that walks the table has to test each entry before calling it. */
int (*g_handlers[4])(int) = {Inc, Inc, 0, Inc};
const char* volatile g_names[2];

struct
    AVeryLongStructureNameThatKeepsGoingOnAndOnAndOnAcrossTheWholeLineAndThenSomeMoreText_0123456789_AVeryLongStructureNameThatKeepsGoingOnAndOnAndOnAcrossTheWholeLineAndThenSomeMoreText_0123456789_AVeryLongStructureNameThatKeepsGoingOnAndOnAndOnAcrossTheWholeLineAndThenSomeMoreText_0123456789_AVeryLongStructureNameThatKeepsGoingOnAndOnAndOnAcrossTheWholeLineAndThenSomeMoreText_0123456789_AVeryLongStructureNameThatKeepsGoingOnAndOnAndOnAcrossTheWholeLineAndThenSomeMoreText_0123456789_EndAndMoreText
{
    int x;
};
struct
    AVeryLongStructureNameThatKeepsGoingOnAndOnAndOnAcrossTheWholeLineAndThenSomeMoreText_0123456789_AVeryLongStructureNameThatKeepsGoingOnAndOnAndOnAcrossTheWholeLineAndThenSomeMoreText_0123456789_AVeryLongStructureNameThatKeepsGoingOnAndOnAndOnAcrossTheWholeLineAndThenSomeMoreText_0123456789_AVeryLongStructureNameThatKeepsGoingOnAndOnAndOnAcrossTheWholeLineAndThenSomeMoreText_0123456789_AVeryLongStructureNameThatKeepsGoingOnAndOnAndOnAcrossTheWholeLineAndThenSomeMoreText_0123456789_EndAndMoreText
        g_long;

int gc_types_use(void)
{
    /* With the initial values the statics are zero and g_names[0] is null, so the sum is 0 + 0 +
       Inc(0) + 0 = 1. */
    return g_impure->_errno + (*g_rowPtr)[2] + g_handlers[0](g_long.x) + (g_names[0] != 0);
}

/* Never called: removed by the linker. */
int gc_types_unused(int v)
{
    return Inc(v) * 3;
}
