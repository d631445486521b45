// Process entry: the driver routine does everything; the exit status is 0
// after every solve (the library's usage path exits with 1 itself).
#include "driver/driver.h"

int main(int argc, char** argv) { return tess::MAIN__(argc, argv); }
