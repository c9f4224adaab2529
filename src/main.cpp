/*
 * Hands the arguments to korvelin_main and exits with its result.
 */
#include "shell/startup.h"

int main(int argc, char** argv) { return kv::korvelin_main(argc, argv); }
