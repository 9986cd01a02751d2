// An updater image without the user interface: installs its own package into the folder named on
// the command line and exits with the result code. Tests append packages to it. The folder comes
// as UTF-16, so that it may be named in any language.
#include "apply_update_package.h"

int wmain(int argc, wchar_t** argv) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows's wide units are UTF-16");
    if (argc != 2) return 0x7F;
    return static_cast<int>(ApplyUpdatePackage(reinterpret_cast<const char16_t*>(argv[1])));
}
