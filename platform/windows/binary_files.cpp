// The C run-time opens files in text mode unless told otherwise: writes turn
// "\n" into "\r\n" and reads end at the first Ctrl-Z byte, so joined and
// extracted files would not be the bytes served. Every program switches the
// default to binary before main, as Linux behaves (this toolchain's
// binmode.o, meant for that, is empty).
#include <fcntl.h>
#include <stdlib.h>

// Named in the link options (-u), which pulls it into every program.
extern "C" int tidewell_binary_files;
int tidewell_binary_files = [] {
    _fmode = _O_BINARY;
    return 1;
}();
