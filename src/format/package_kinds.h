#pragma once
/* Which entries an updater image installs: written into the image as a resource (res/setup.rc),
   where updpack finds it by its magic, so that the tool never joins an entry to an image that
   cannot install it. Plain #defines, as the resource compiler reads them too. An image without
   the marker installs whole entries only, unchecked or with a CRC-32C, as every image made before
   delta entries did.

   The marker: the 8 bytes "LWKinds" and a NUL, then the package format's version and the kinds,
   each 4 bytes little-endian. */

#define IMAGE_KINDS_MAGIC "LWKinds"
/* 1: whole entries; 2: and delta entries; 3: and whole entries that state what they replace;
   4: and compressed entries, whole or delta. */
#define PACKAGE_FORMAT_VERSION 4L
/* One bit for each kind of entry installed. */
#define IMAGE_KIND_WHOLE 1L        /* a zero tag: the file itself, unchecked */
#define IMAGE_KIND_WHOLE_CRC32C 2L /* "C32C": the file itself and its CRC-32C */
#define IMAGE_KIND_DELTA 4L        /* "C32D": a delta from the installed file */
#define IMAGE_KIND_EXPECTING 8L    /* "C32E": the file itself, and what it replaces */
#define IMAGE_KIND_COMPRESSED 16L  /* "C32Z": compressed, the file itself or a delta */
#define IMAGE_KINDS 31L            /* all five */
