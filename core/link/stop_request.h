#pragma once

namespace kxr {

// A request from outside an exchange to end it at its next step: the command line raises it
// when it is interrupted (Ctrl-C, SIGTERM). An exchange that sees it between two steps stops
// sending, takes the board out of its setting mode if it had entered it, closes the port and
// says in its outcome that it stopped. The windows never raise it. Raising and testing it is
// a lock-free atomic operation, so a signal handler may raise it.
void RequestStop();
bool StopRequested();
// Withdraws the request (before the next command of a test, for example).
void ClearStopRequest();

}  // namespace kxr
