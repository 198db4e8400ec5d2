// Include first in the window's files: the headless libraries this code links
// carry the toolkit's base flags, which switch its GUI part off.
#pragma once

#if defined(wxUSE_GUI) && !wxUSE_GUI
#undef wxUSE_GUI
#define wxUSE_GUI 1
#endif
