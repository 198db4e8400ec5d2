// tidewell-pack --check --deep: what the server serves, byte for byte,
// against the published manifest.
#pragma once

#include <cstddef>
#include <cstdio>

#include "tools/pack/check_command.h"

// Fetches the manifest the configuration names (checked against its size
// and SHA-256 there), then every piece whole: its SHA-256, and every member
// in it decoded and hashed (MemberVerifier). One line per piece and per
// faulty member to out. Returns the number of faults; a configuration
// without a manifest element is one.
size_t RunDeepCheck(const PublishedSet& set, const CheckDeadline& deadline, std::FILE* out);
