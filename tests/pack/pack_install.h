// Installing a packed game as the program does: its configuration's files
// served on 127.0.0.1, fetched by the download worker and unpacked by the
// extraction worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_server.h"
#include "tools/pack/check_command.h"

namespace test {

// Serves every file of publish under /cdn/ on server (started), checks the
// set with the packer's check (--deep too), downloads every file its game.xml lists into
// downloads with DownloadThread and extracts the first piece there with
// UncompressThread. Fails the test (fatally) when a step does not succeed.
// The set must have been packed with server.Url("/cdn") as its base URL.
void InstallPublished(TestServer& server, const std::filesystem::path& publish,
                      const std::filesystem::path& downloads);

// Every folder and file below game is below installed with the same type,
// permission bits and bytes, and installed holds nothing else.
void ExpectSameTree(const std::filesystem::path& game, const std::filesystem::path& installed);

// count bytes that do not compress, the same for the same seed.
std::string RandomBytes(size_t count, unsigned seed);

// A file of size bytes, all holes but for "head" at its start and "tail" at
// its end.
void MakeSparseFile(const std::filesystem::path& path, uint64_t size);

}  // namespace test
