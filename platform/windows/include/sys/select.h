// select() lives with the Windows sockets.
#pragma once

#include <winsock2.h>
