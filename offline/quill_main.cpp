/*
 * Hands the command line to quill_main() and returns its exit code.
 */
#include "offline/quill.h"

int main(int argc, char** argv) { return offline::quill_main(argc, argv); }
