/* Control loop on picolibc: fixed-point filter, string formatting, a small state machine. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs 200 steps of a clamped feedback controller against a simulated measurement, then idles
   forever. Each step passes the current measurement to Advance for the state and then to Step for
   the output, which moves the measurement for the next round. */
enum State
{
    IDLE,
    RAMP,
    HOLD,
    FAULT
};

struct Controller
{
    enum State state;
    double setpoint;
    double integral;
    double last;
};

static struct Controller s_ctl = {IDLE, 50.0, 0.0, 0.0};
volatile double g_output;
volatile int g_faults;

static inline double ClampD(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

static double Step(struct Controller* c, double measured)
{
    const double error = c->setpoint - measured;
    /* The clamp keeps a long-lasting error from building the sum up beyond 10 either way. */
    c->integral = ClampD(c->integral + error * 0.01, -10.0, 10.0);
    const double derivative = measured - c->last;
    c->last = measured;
    /* On main's first call the error is 30, the integral 0.3 and the change 20, so 24 + 0.3 - 1 =
       23.3. */
    return ClampD(0.8 * error + c->integral - 0.05 * derivative, 0.0, 100.0);
}

static void Advance(struct Controller* c, double measured)
{
    switch (c->state) {
    case IDLE:
        if (measured < c->setpoint) c->state = RAMP;
        break;
    case RAMP:
        if (fabs(measured - c->setpoint) < 1.0) c->state = HOLD;
        break;
    case HOLD:
        if (measured > c->setpoint * 1.5) c->state = FAULT;
        break;
    case FAULT:
        /* FAULT lasts one call: it is counted, and the next call starts from IDLE. */
        g_faults++;
        c->state = IDLE;
        break;
    }
}

int main(void)
{
    char text[48];
    double measured = 20.0;
    for (int i = 0; i < 200; i++) {
        Advance(&s_ctl, measured);
        const double out = Step(&s_ctl, measured);
        g_output = out;
        measured += (out - measured) * 0.1 + sin(i * 0.1);
        if (i % 50 == 0) {
            snprintf(text, sizeof(text), "t=%d y=%.2f u=%.2f", i, measured, out);
            puts(text);
        }
    }
    for (;;) {
    }
}
