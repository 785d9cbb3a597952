/* Globals for the global data window: an alias pair, a constant named as one in globals_other.c,
   a character pointer, a structure behind a pointer, a bit field and two names of which one
   starts the other, and a character array longer than a text read. */
#include <stdint.h>

struct Pair
{
    int first;
    int second;
};

struct Bits
{
    uint32_t low : 4;
    uint32_t field : 3; /* bits 4 to 6 */
    uint32_t high : 25;
};

/* Two names of one word: build.sh places both sections at one address. */
__attribute__((section(".alias_a"))) volatile uint32_t g_value = 7;
__attribute__((section(".alias_b"))) volatile uint32_t g_alias = 7;
static const int k_limit = 10; /* also in globals_other.c */
static char s_text[16] = "fixture";
char* g_name = s_text;
static struct Pair s_pair = {1, 2};
struct Pair* g_pair = &s_pair;
struct Bits g_bits = {0xF, 0, 0};
char g_log[100] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGH"; /* longer than one text read */
volatile int count;
volatile int counter;

int OtherTotal(void);

__attribute__((noinline)) int UsesCounter(void)
{
    return counter + 1;
}

__attribute__((noinline)) int UsesCount(void)
{
    return count + OtherTotal();
}

int main(void)
{
    for (;;) {
        count += k_limit;
        counter += UsesCounter() + UsesCount() + g_pair->second + g_name[0] + g_log[0] + g_alias;
    }
}
