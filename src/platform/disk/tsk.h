// The Sleuth Kit's headers, without their TRUE and FALSE macros, which would clash with our
// Win32 constants of those names.
#pragma once

#include <tsk/libtsk.h>

#undef TRUE
#undef FALSE
