// Token readers over the input stream. Every input character reaches the output
// once: separators and comments as they are read, the character that ended a
// token at the start of the next read, the token itself by the caller.
#pragma once
#include <cstdint>

// The last character read and not yet echoed; 0 when nothing is pending.
extern int lastchar;

// A word of at most capacity - 1 characters into buffer. 0, or -1 at end of input.
int readword(int& length, int capacity, char* buffer);
// An unsigned decimal integer, non-digits skipped. 0, or -1 at end of input.
int readnumber(std::uint32_t& value);
// A floating-point number. 0, or -1 at end of input.
int readvalue(double& value);
