// code_page_probe.exe: prints the ANSI code page that it runs under and ends with it as its exit
// status, so that a test or the demo can tell which code page a program started as the updater is
// started gets.
#include <windows.h>

#include <stdio.h>

int main() {
    const UINT codePage = GetACP();
    printf("%u\n", codePage);
    return static_cast<int>(codePage);
}
