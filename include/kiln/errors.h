// The program's error types.
#pragma once

#include <stdexcept>

// Failures inside a subsystem travel as std::runtime_error with a fixed English
// message; the catching code logs the message and turns it into a result.

// Start-up was abandoned after the user has already been told why.
struct app_close_error {};
// A worker saw a stop request and unwinds its job.
struct stop_error {};
// A worker met a failure it cannot recover from.
struct unexpected_error {};
