// The progress line of a long tree sum: on a terminal's standard error only,
// never in the output, and looked at only every few thousand trees.
#pragma once

// Trees left until the clock is read again.
extern int progresscountdown;
// Seconds a tree sum runs before its line shows (1; the tests take 0).
extern double progressafter;
// The clock the line goes by, in seconds: CLOCK_MONOTONIC. The tests put a
// clock of their own in, so that what shows is the same on any machine.
extern double (*progressclock)();

// A tree sum starts on the current edge list; name is the sum's (V, Wijkl, ...).
void progressstart(const char* name);
// The countdown has run out: redraw the line if it is time.
void progresstick();
// The tree sum has ended: the line, if drawn, is cleared.
void progressend();

// The spanning trees of the current i-graph (edges 1..edges on nodes
// 1..minty_nodes), in floating point; 0 when it has none.
double spanningtreebound();

// One more tree of the current sum.
inline void progresstree() {
    if (--progresscountdown <= 0) progresstick();
}
