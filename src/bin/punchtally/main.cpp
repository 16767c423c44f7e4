/*
 * Hands the command line to recalculate_main, whose result becomes the exit status.
 */
#include "bin/punchtally/recalculate.hpp"

int main(int argc, char** argv) { return mt::punchtally::recalculate_main(argc, argv); }
