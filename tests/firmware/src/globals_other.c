/* Second unit of the globals fixture: a constant of the same name as one in globals.c, and a
   global that a function of globals.c uses but that belongs to this file. */
static const int k_limit = 20;
volatile int g_other = 3;

int OtherTotal(void)
{
    return g_other + k_limit;
}
