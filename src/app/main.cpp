/*
 * Hands control to ProgramStart and returns its status as the exit code.
 */
#include "app/program.h"

int main() { return tavlok::ProgramStart(); }
