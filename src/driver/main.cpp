// The program's entry point. Command-line arguments are not used.
#include "driver/driver.h"

int main() { return runquelorn(); }
