#pragma once

#include <cstdint>

// A socket of the web server is the server's alone: a process the program starts (the
// browser helper) must not inherit it. An inherited listening socket keeps the port
// taken, and answers nobody, after the program has gone; an inherited connection is
// never closed for the client when the server closes it. Called at once on every socket
// the server makes or accepts.
void KeepSocketFromChildren(std::intptr_t nativeHandle);
