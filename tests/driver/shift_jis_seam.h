#pragma once
// Force-included into a test-only build of the names' decoder: the system lacks code page 932, as
// Windows installed without East Asian support does. The updater is built from the same source
// without this header.

#include <windows.h>

#define DecodeShiftJis DecodeShiftJisWithoutCodePage932
#define IsValidCodePage(codePage) FALSE
