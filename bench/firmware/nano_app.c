/* Sensor logger on newlib-nano: formatted output, heap, string and math helpers. */
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Parses a few strings, stores each as a labelled reading in a growing heap array, sorts the array
   by value and formats it. AddReading does all the growing of the shared array and its count; main
   frees the array after the last use. */
struct Reading
{
    int id;
    float value;
    char label[16];
};

static struct Reading* s_readings;
static int s_count;
volatile int g_sink;

static int ParseInt(const char* text)
{
    char* end = 0;
    long v = strtol(text, &end, 10);
    /* strtol leaves end at text when it read no digits, so "x" gives -1. */
    return end == text ? -1 : (int)v;
}

static void AddReading(int id, float value, const char* label)
{
    struct Reading* grown = realloc(s_readings, (size_t)(s_count + 1) * sizeof(*grown));
    /* On failure realloc leaves the old block valid, so the array and count stay as they were. */
    if (!grown) return;
    s_readings = grown;
    s_readings[s_count].id = id;
    s_readings[s_count].value = value;
    strncpy(s_readings[s_count].label, label, sizeof(s_readings[s_count].label) - 1);
    /* strncpy adds no terminator when the label fills the space. */
    s_readings[s_count].label[sizeof(s_readings[s_count].label) - 1] = 0;
    s_count++;
}

static int CompareReadings(const void* a, const void* b)
{
    const struct Reading* x = a;
    const struct Reading* y = b;
    /* Gives -1, 0 or 1; casting a float difference to int would turn 0.5 into 0. */
    return (x->value > y->value) - (x->value < y->value);
}

static void Upper(char* text)
{
    for (; *text; text++)
        *text = (char)toupper((unsigned char)*text);
}

int main(void)
{
    const char* inputs[] = {"12", "7", "x", "42", "-3", "19"};
    char line[64];
    for (unsigned i = 0; i < sizeof(inputs) / sizeof(inputs[0]); i++) {
        int v = ParseInt(inputs[i]);
        snprintf(line, sizeof(line), "sensor-%u", i);
        Upper(line);
        AddReading((int)i, (float)v * 1.5f, line);
    }
    qsort(s_readings, (size_t)s_count, sizeof(*s_readings), CompareReadings);
    for (int i = 0; i < s_count; i++) {
        snprintf(line, sizeof(line), "%s=%d.%02d", s_readings[i].label, (int)s_readings[i].value,
                 (int)(s_readings[i].value * 100) % 100);
        g_sink += (int)strlen(line);
    }
    printf("%d readings\n", s_count);
    free(s_readings);
    for (;;) {
    }
}
