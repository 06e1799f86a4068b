/*
 * Detaches the controller under a restarting watchdog.
 */
#include "vos_entry/entry.h"

// A forked child's failed boot returns here too: -1 becomes exit status 255.
int main(int argc, char** argv) { return StartDeamonProcess(argc, argv); }
