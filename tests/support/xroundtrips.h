#pragma once

// Counts this process's waits for the X server: Qt's X11 back end waits with
// a GetInputFocus round trip (QXcbConnection::sync), and a test linked with
// this library and ENABLE_EXPORTS answers for that request first, then hands
// it on to libxcb.

namespace testsupport {

// Round trips since the last reset, on any thread.
int xRoundTrips();
void resetXRoundTrips();

// Whether Qt flushes windows through shared memory here (X11, a local
// server with MIT-SHM, not turned off), where painting waits for the server.
bool xSharedMemoryFlushes();

} // namespace testsupport
