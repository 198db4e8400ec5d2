/*
 * Generates the program's entry point, which creates Tidewell and calls its OnInit.
 */
#include "app/tidewell.h"

wxIMPLEMENT_APP(Tidewell);
