// dialog_driver.exe [--answer yes|no|enter|player] [--report FILE] [--shots DIR] -- PROGRAM [ARGS]
// Runs PROGRAM, answers its message boxes (with "player", leaves them to the person at the screen
// and only watches) and writes the report (UTF-8) to FILE or to the output. Exits with 0 when the
// program ran to its end, 1 when it did not start or had to be ended, 2 on a usage error; the
// program's own exit status is in the report. The arguments are read as Unicode, so that a program
// in a folder of any language starts whatever the ANSI code page.
#include <windows.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "dialog_driver.h"

namespace {

int Usage() {
    fputs(
        "usage: dialog_driver [--answer yes|no|enter|player] [--report FILE]\n"
        "                     [--shots DIR] -- PROGRAM [ARGS]\n",
        stderr);
    return 2;
}

// One argument as the program's CommandLineToArgvW will read it back: in quotes when it holds a
// space, a tab or a quote, a quote escaped, and the backslashes before a quote (and before the
// closing one) doubled.
std::string Quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

// The command line's arguments in UTF-8, as the program was given them in Unicode.
std::vector<std::string> Arguments() {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; wide != nullptr && i < count; ++i) arguments.push_back(Utf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

bool WriteAll(const std::string& path, const std::string& text) {
    if (path.empty()) {
        DWORD written = 0;
        return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(),
                         static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size();
    }
    FILE* out = _wfopen(WideFromUtf8(path).c_str(), L"wb");
    if (out == nullptr) return false;
    const bool ok = fwrite(text.data(), 1, text.size(), out) == text.size();
    return fclose(out) == 0 && ok;
}

}  // namespace

int main() {
    const std::vector<std::string> argv = Arguments();
    const size_t argc = argv.size();
    DriveOptions options;
    std::string reportPath;
    size_t i = 1;
    for (; i < argc && argv[i] != "--"; i += 2) {
        if (i + 1 >= argc) return Usage();
        if (argv[i] == "--answer" && argv[i + 1] == "yes") {
            options.answer = IDYES;
        } else if (argv[i] == "--answer" && argv[i + 1] == "no") {
            options.answer = IDNO;
        } else if (argv[i] == "--answer" && argv[i + 1] == "enter") {
            options.answer = ANSWER_ENTER;
        } else if (argv[i] == "--answer" && argv[i + 1] == "player") {
            options.answer = ANSWER_PLAYER;
            options.timeoutMs = INFINITE;
        } else if (argv[i] == "--report") {
            reportPath = argv[i + 1];
        } else if (argv[i] == "--shots") {
            options.shotsFolder = argv[i + 1];
            CreateDirectoryW(WideFromUtf8(options.shotsFolder).c_str(), nullptr);
        } else {
            return Usage();
        }
    }
    if (i + 1 >= argc) return Usage();
    std::string commandLine;
    for (++i; i < argc; ++i) commandLine += (commandLine.empty() ? "" : " ") + Quoted(argv[i]);

    const DriveResult result = DriveProgram(commandLine, options);
    if (!WriteAll(reportPath, ReportText(result))) {
        fprintf(stderr, "dialog_driver: cannot write the report\n");
        return 1;
    }
    return result.started && !result.timedOut ? 0 : 1;
}
