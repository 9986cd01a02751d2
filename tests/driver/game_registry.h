#pragma once
// The registry value that tells the updater where the game is installed, as the tests set it.

#include <windows.h>

#include <string>

#include "win32_files.h"

// Spelled out here rather than taken from the driver, so that a typo there fails a test.
const char PRODUCT_KEY[] = "Software\\Copper Kettle\\Lantern Waltz";
const char FOLDER_VALUE[] = "InstalledFolder";

inline void RemoveProductKey() {
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, PRODUCT_KEY);
}

// Writes bytes as they are: the terminating NUL is the caller's to include.
inline bool SetFolderValue(const char* valueName, DWORD type, const std::string& bytes) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, PRODUCT_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const LONG status =
        RegSetValueExA(key, valueName, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                       static_cast<DWORD>(bytes.size()));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// Writes the folder (UTF-8) as an installer writes it: a Unicode REG_SZ with its NUL.
inline bool SetInstalledFolder(const std::string& folder) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, PRODUCT_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const std::u16string units = Utf16(folder) + u'\0';
    const LONG status = RegSetValueExW(key, L"InstalledFolder", 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(units.data()),
                                       static_cast<DWORD>(units.size() * sizeof(char16_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}
