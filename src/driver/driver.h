// One whole run of the program over instream, written to outstream.
#pragma once

// Banner, netlists until the parser stops, elapsed-time line. Always 0.
int runquelorn();
