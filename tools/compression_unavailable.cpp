// A tool built without libzstd or libdivsufsort (the Windows build): it decodes compressed
// entries but makes none.
#include "compression.h"

bool CanCompress() {
    return false;
}

bool MakeCompressedEntry(const CompressionRequest& request, const std::string&, CompressionResult*,
                         std::string* error) {
    *error = request.newPath +
             ": this build of updpack makes no compressed entries (it was built without libzstd "
             "and libdivsufsort); build updpack natively, or carry the file uncompressed";
    return false;
}
