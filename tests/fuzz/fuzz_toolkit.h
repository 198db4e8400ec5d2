// Set-up shared by the fuzz targets that read the program's documents.
#pragma once

namespace test {

// Starts the toolkit's GUI (fonts and colours need it; an X server must be
// there), silences the log, and points every proxy variable at a closed
// loopback port so that a fetch a document asks for (a control image) fails
// at once instead of leaving the machine. Call once, from
// LLVMFuzzerInitialize.
void StartToolkitForFuzzing();

}  // namespace test
