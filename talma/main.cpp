/*
 * Hands the command line to talma::RunTalma and returns its exit code.
 */
#include "shell/TalmaApplication.h"

int main(int argc, char** argv) {
    return talma::RunTalma(argc, argv);
}
