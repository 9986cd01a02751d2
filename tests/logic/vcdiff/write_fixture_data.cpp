// Writes the fixtures' sources and targets into the folder named by its argument, for
// make-fixtures.
#include <stdio.h>

#include <string>

#include "fixture_data.h"

static bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return fclose(file) == 0 && written;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: write_fixture_data FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!WriteFile(folder + "/source", vcdiff_fixture::Source()) ||
        !WriteFile(folder + "/target", vcdiff_fixture::Target()) ||
        !WriteFile(folder + "/small-source", vcdiff_fixture::SmallSource()) ||
        !WriteFile(folder + "/small-target", vcdiff_fixture::SmallTarget())) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
