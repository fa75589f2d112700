/*
 * Passes the command line to RunOrven, whose result becomes the exit status.
 */
#include "shell/OrvenApplication.h"

int main(int argc, char** argv) {
    return orven::RunOrven(argc, argv);
}
