#pragma once

// The stop signals. SIGTERM, SIGINT and SIGHUP ask for a clean stop, which the main loop
// carries out; a second one ends the process at once, by the signal's own default.

// Sets the default disposition of every stop signal, whatever the parent left (a shell
// ignores SIGINT for a job started with &), unblocks them, and then catches the three.
// Reading a terminal from the background returns an error instead of stopping the
// whole server.
void installStopSignals();
// The signal that asked for a stop, 0 while none has.
int stopSignal();
// "SIGTERM", "SIGINT", "SIGHUP", else "a signal".
const char* stopSignalName(int signal);
