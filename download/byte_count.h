// The one spelling of a byte count nobody knows.
#pragma once

#include <cstdint>

// A size no server told and no configuration gave. Notices carry it (Status),
// items answer it for every total that is not known (DownloadItem::KnownTotal),
// and the resume record stores it as 0, which a later start asks again.
inline constexpr uint64_t kUnknownBytes = UINT64_MAX;
