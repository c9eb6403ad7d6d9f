// Numbers as the printer writes them, without a formatted-output call each.
#pragma once

// Writes v as "%g" prints it (at most six significant digits) into out, which
// has room for at least 32 characters; returns the length. No terminating NUL.
int formatg(double v, char* out);
