#pragma once
// The deltas of this folder, built into the test program (embed-fixtures.cmake).

#include <stddef.h>

struct EmbeddedFixture {
    const char* name;  // the file's name without .vcdiff: how xdelta3 made it
    const unsigned char* bytes;
    size_t size;
};

extern const EmbeddedFixture EMBEDDED_FIXTURES[];
extern const size_t EMBEDDED_FIXTURE_COUNT;
