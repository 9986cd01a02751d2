// Reads the built setup.exe as a file and checks what Windows XP's loader and the player's
// Explorer will see: the machine, the subsystem, every import and the resource tree, with the
// manifest and the version information that the build wrote from its settings (EXPECTED_VERSION,
// EXPECTED_PUBLISHER, EXPECTED_COPYRIGHT: src/driver/CMakeLists.txt's UPDATER_ settings).
#include <gtest/gtest.h>
#include <stddef.h>
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "package_format.h"
#include "win32_files.h"

namespace {

// Every function the image may import, each one present in Windows XP's system DLLs. Adding a
// name here means checking first that XP has it.
const std::map<std::string, std::set<std::string>> XP_IMPORTS = {
    {"KERNEL32.DLL",
     {"CloseHandle",
      "CreateFileW",
      "CreateHardLinkW",
      "CreateMutexA",
      "DeleteFileW",
      "ExitProcess",
      "FlushFileBuffers",
      "GetCommandLineW",
      "GetFileAttributesW",
      "GetFileInformationByHandle",
      "GetFileSize",
      "GetLastError",
      "GetModuleFileNameW",
      "GetModuleHandleA",
      "GetStartupInfoA",
      "GetTempFileNameW",
      "GetUserDefaultUILanguage",
      "IsValidCodePage",
      "LCMapStringW",
      "MoveFileExW",
      "MultiByteToWideChar",
      "ReadFile",
      "SetFileAttributesW",
      "SetFilePointer",
      "WriteFile"}},
    {"USER32.DLL", {"MessageBoxA", "MessageBoxW"}},
    {"ADVAPI32.DLL", {"RegCloseKey", "RegOpenKeyExA", "RegQueryValueExW"}},
    // The updater's own start-up initialises no C runtime: only these plain functions are used.
    {"MSVCRT.DLL",
     {"free", "malloc", "memchr", "memcmp", "memcpy", "memmove", "memset", "strlen", "strstr"}},
};

const WORD JAPANESE = 1041;

class PeImage {
  public:
    explicit PeImage(std::string bytes) : bytes_(std::move(bytes)) {}

    template <typename T>
    bool ReadAt(size_t offset, T* value) const {
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) return false;
        memcpy(value, bytes_.data() + offset, sizeof(T));
        return true;
    }
    // Headers; false when the file is not a PE image.
    bool Parse() {
        IMAGE_DOS_HEADER dos;
        if (!ReadAt(0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return false;
        if (!ReadAt(dos.e_lfanew, &nt) || nt.Signature != IMAGE_NT_SIGNATURE) return false;
        const size_t sectionsAt = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                                  nt.FileHeader.SizeOfOptionalHeader;
        for (WORD i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section;
            if (!ReadAt(sectionsAt + i * sizeof section, &section)) return false;
            sections_.push_back(section);
        }
        return true;
    }
    // File offset of a relative virtual address; 0 when no section holds it.
    size_t OffsetOf(DWORD rva) const {
        for (const IMAGE_SECTION_HEADER& section : sections_) {
            if (rva >= section.VirtualAddress &&
                rva < section.VirtualAddress + section.SizeOfRawData) {
                return rva - section.VirtualAddress + section.PointerToRawData;
            }
        }
        return 0;
    }
    std::string StringAt(DWORD rva) const {
        const size_t offset = OffsetOf(rva);
        if (offset == 0) return "";
        return std::string(bytes_.c_str() + offset);
    }
    const IMAGE_DATA_DIRECTORY& Directory(int index) const {
        return nt.OptionalHeader.DataDirectory[index];
    }

    IMAGE_NT_HEADERS32 nt = {};

  private:
    std::string bytes_;
    std::vector<IMAGE_SECTION_HEADER> sections_;
};

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), ::toupper);
    return text;
}

class SetupImageTest : public testing::Test {
  protected:
    std::string bytes = ReadWholeFile(ProgramFolder() + "\\setup.exe");
    PeImage image{bytes};

    void SetUp() override {
        ASSERT_GT(bytes.size(), 0u);
        ASSERT_TRUE(image.Parse());
    }

    // The resource types at the root of the tree, each with the offset of its directory.
    std::map<DWORD, DWORD> ResourceTypeOffsets() {
        std::map<DWORD, DWORD> offsets;
        if (image.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress == 0) return offsets;
        bool named = false;
        for (const auto& type : ResourceEntries(0, &named)) offsets[type.first] = type.second;
        EXPECT_FALSE(named) << "a resource type by name";
        return offsets;
    }
    std::set<DWORD> ResourceTypes() {
        std::set<DWORD> types;
        for (const auto& type : ResourceTypeOffsets()) types.insert(type.first);
        return types;
    }

    // Entries of one resource directory: (id, offset of the entry's data or subdirectory).
    std::vector<std::pair<DWORD, DWORD>> ResourceEntries(DWORD directoryOffset, bool* namedEntry) {
        std::vector<std::pair<DWORD, DWORD>> entries;
        const DWORD base = image.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress;
        const size_t at = image.OffsetOf(base) + directoryOffset;
        IMAGE_RESOURCE_DIRECTORY directory;
        if (!image.ReadAt(at, &directory)) return entries;
        const int count = directory.NumberOfNamedEntries + directory.NumberOfIdEntries;
        *namedEntry = directory.NumberOfNamedEntries != 0;
        for (int i = 0; i < count; ++i) {
            IMAGE_RESOURCE_DIRECTORY_ENTRY entry;
            if (!image.ReadAt(at + sizeof directory + i * sizeof entry, &entry)) break;
            entries.push_back({entry.Name, entry.OffsetToData});
        }
        return entries;
    }

    // The only resource of this type: checks its id and language and returns its bytes.
    std::string OnlyResource(DWORD typeOffset, DWORD expectedId, WORD expectedLanguage) {
        bool named = false;
        const auto names = ResourceEntries(typeOffset & 0x7FFFFFFF, &named);
        EXPECT_FALSE(named);
        if (names.size() != 1) {
            ADD_FAILURE() << "resources of this type: " << names.size();
            return "";
        }
        EXPECT_EQ(names[0].first, expectedId);
        const auto languages = ResourceEntries(names[0].second & 0x7FFFFFFF, &named);
        if (languages.size() != 1) {
            ADD_FAILURE() << "languages: " << languages.size();
            return "";
        }
        EXPECT_EQ(languages[0].first, expectedLanguage);
        EXPECT_EQ(languages[0].second & 0x80000000, 0u) << "a data entry, not a directory";
        const DWORD base = image.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE).VirtualAddress;
        IMAGE_RESOURCE_DATA_ENTRY data;
        if (!image.ReadAt(image.OffsetOf(base) + languages[0].second, &data)) return "";
        const size_t offset = image.OffsetOf(data.OffsetToData);
        if (offset == 0 || offset + data.Size > bytes.size()) return "";
        return bytes.substr(offset, data.Size);
    }
};

TEST_F(SetupImageTest, IsA32BitGuiProgramThatFitsBeforeThePackage) {
    EXPECT_LE(bytes.size(), PACKAGE_OFFSET);
    // Well below that: 26 KiB or more would mean that something large crept in, such as the C
    // runtime's start-up (some 11 KB). The image was 14 KB before it staged every file and kept
    // the old ones; that, with the record of its own files, took it to 17 KB, the delta decoder
    // to 22.5 KB; the manifest and the version information (1.5 KB of resources with their
    // section's alignment), the English texts and the switches take it past 24 KiB; checking
    // each target against the release it replaces, and telling its own leftovers by what they
    // hold when the record cannot be trusted, past 27 KiB; honouring an older updater's record,
    // to 28 KiB; compressed entries, their Zstandard decoder (about 9.5 KB) and the making of a
    // compressed delta's file (about 1 KB), to 40 KiB. Their limit is 56 KiB.
    EXPECT_LT(bytes.size(), 43008u);
    EXPECT_EQ(image.nt.FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(image.nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_EQ(image.nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    // Windows XP is version 5.1; it refuses images that ask for more.
    EXPECT_LE(image.nt.OptionalHeader.MajorSubsystemVersion * 100 +
                  image.nt.OptionalHeader.MinorSubsystemVersion,
              501);
    EXPECT_LE(image.nt.OptionalHeader.MajorOperatingSystemVersion * 100 +
                  image.nt.OptionalHeader.MinorOperatingSystemVersion,
              501);
}

TEST_F(SetupImageTest, ImportsOnlyWhatWindowsXpHas) {
    const IMAGE_DATA_DIRECTORY& imports = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(imports.VirtualAddress, 0u);
    std::set<std::string> dlls;
    size_t at = image.OffsetOf(imports.VirtualAddress);
    IMAGE_IMPORT_DESCRIPTOR descriptor;
    for (; image.ReadAt(at, &descriptor) && descriptor.Name != 0; at += sizeof descriptor) {
        const std::string dll = Upper(image.StringAt(descriptor.Name));
        dlls.insert(dll);
        const auto allowed = XP_IMPORTS.find(dll);
        ASSERT_NE(allowed, XP_IMPORTS.end()) << "imports from " << dll;
        const DWORD thunks = descriptor.OriginalFirstThunk != 0 ? descriptor.OriginalFirstThunk
                                                                : descriptor.FirstThunk;
        size_t thunkAt = image.OffsetOf(thunks);
        DWORD thunk;
        for (; image.ReadAt(thunkAt, &thunk) && thunk != 0; thunkAt += sizeof thunk) {
            EXPECT_EQ(thunk & IMAGE_ORDINAL_FLAG32, 0u) << dll << " imported by ordinal";
            const std::string function = image.StringAt(thunk + 2);  // after the hint
            EXPECT_EQ(allowed->second.count(function), 1u) << dll << "!" << function;
        }
    }
    EXPECT_EQ(dlls,
              (std::set<std::string>{"ADVAPI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "USER32.DLL"}));
}

TEST_F(SetupImageTest, CarriesTheIconTheManifestTheVersionAndTheKindsMarkerOnly) {
    // No string table, dialog or menu: the boxes' texts are in the code.
    EXPECT_EQ(ResourceTypes(),
              (std::set<DWORD>{3 /* RT_ICON */, 10 /* RT_RCDATA */, 14 /* RT_GROUP_ICON */,
                               16 /* RT_VERSION */, 24 /* RT_MANIFEST */}));
}

// The marker of the entries this image installs, as updpack reads it: spelled out here, so that a
// change of the kinds the image installs changes this test too.
TEST_F(SetupImageTest, TheKindsMarkerNamesFormat4WithWholeFilesDeltasExpectationsAndCompression) {
    std::map<DWORD, DWORD> typeOffsets = ResourceTypeOffsets();
    ASSERT_EQ(typeOffsets.count(10), 1u);
    EXPECT_EQ(OnlyResource(typeOffsets[10], 1, 0 /* LANG_NEUTRAL */),
              std::string("LWKinds\0\x04\0\0\0\x1F\0\0\0", 16));
}

TEST_F(SetupImageTest, TheIconIsTheJapaneseLanternAsItWas) {
    std::map<DWORD, DWORD> typeOffsets = ResourceTypeOffsets();
    ASSERT_EQ(typeOffsets.count(14), 1u);
    ASSERT_EQ(typeOffsets.count(3), 1u);

    const std::string group = OnlyResource(typeOffsets[14], 101, JAPANESE);
    // GRPICONDIR: reserved, type 1, count; then 14-byte entries.
    ASSERT_EQ(group.size(), 6u + 14u);
    const unsigned char* g = reinterpret_cast<const unsigned char*>(group.data());
    EXPECT_EQ(g[2] | g[3] << 8, 1) << "an icon, not a cursor";
    EXPECT_EQ(g[4] | g[5] << 8, 1) << "one image";
    EXPECT_EQ(g[6], 32) << "width";
    EXPECT_EQ(g[7], 32) << "height";
    EXPECT_EQ(g[8], 0) << "colour count 0 stands for 256";
    EXPECT_EQ(g[12] | g[13] << 8, 8) << "bits per pixel";
    EXPECT_EQ(g[18] | g[19] << 8, 1) << "icon id";

    const std::string icon = OnlyResource(typeOffsets[3], 1, JAPANESE);
    BITMAPINFOHEADER header;
    ASSERT_GE(icon.size(), sizeof header);
    memcpy(&header, icon.data(), sizeof header);
    EXPECT_EQ(header.biWidth, 32);
    EXPECT_EQ(header.biHeight, 64) << "colour rows and mask rows";
    EXPECT_EQ(header.biBitCount, 8);
    // Header, 256-colour palette, 32x32 colour indices, 32x32 one-bit mask.
    EXPECT_EQ(icon.size(), sizeof header + 256 * 4 + 32 * 32 + 32 * 4);
}

// The manifest, spelled out here as the README documents it: the build only puts in the version.
// The XML declaration says UTF-8, and trustInfo has one namespace, asm.v2, on one element: a
// second namespace declaration there crashes Windows XP SP2's manifest parser (Microsoft's
// KB921337), and an XP that does not know the element leaves it alone.
std::string DocumentedManifest() {
    return std::string(
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
               "<assemblyIdentity type=\"win32\" name=\"CopperKettle.LanternWaltz.Updater\" "
               "version=\"") +
           EXPECTED_VERSION +
           "\"/>"
           "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\"><security><requestedPrivileges>"
           "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>"
           "</requestedPrivileges></security></trustInfo>"
           "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\"><application>"
           "<supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>"
           "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"
           "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"
           "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"
           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"
           "</application></compatibility></assembly>";
}

TEST_F(SetupImageTest, TheManifestIsTheDocumentedOneWithoutALanguage) {
    std::map<DWORD, DWORD> typeOffsets = ResourceTypeOffsets();
    ASSERT_EQ(typeOffsets.count(24), 1u);
    // Id 1 is the manifest that Windows reads when it creates the process.
    EXPECT_EQ(OnlyResource(typeOffsets[24], 1, 0 /* LANG_NEUTRAL */), DocumentedManifest());
}

// The activation context that the system makes from the manifest when it starts the program: what
// the system itself reads there. A manifest it cannot parse fails here (ERROR_SXS_CANT_GEN_ACTCTX),
// as it would fail the program's start on Windows.
TEST_F(SetupImageTest, TheSystemReadsAnAdministratorsRunLevelAndTheSupportedWindows) {
    const std::u16string path = Utf16(ProgramFolder() + "\\setup.exe");
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = reinterpret_cast<const wchar_t*>(path.c_str());
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&request);
    ASSERT_NE(context, INVALID_HANDLE_VALUE) << "error " << GetLastError();

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel = {};
    SIZE_T size = 0;
    EXPECT_TRUE(QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &runLevel,
                             sizeof runLevel, &size));
    EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_REQUIRE_ADMIN);
    EXPECT_EQ(runLevel.UiAccess, 0u);

    // As the system lays the list out since Windows 10 (with the highest version tested).
    struct SupportedWindows {
        DWORD count;
        struct {
            GUID id;
            DWORD type;
            ULONGLONG maxVersionTested;
        } elements[8];
    } supported = {};
    static_assert(offsetof(SupportedWindows, elements) == 8 && sizeof supported.elements[0] == 32,
                  "the system's layout");
    ASSERT_TRUE(QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext,
                             &supported, sizeof supported, &size))
        << "error " << GetLastError();
    ReleaseActCtx(context);
    std::vector<std::string> ids;
    for (DWORD i = 0; i < supported.count && i < 8; ++i) {
        EXPECT_EQ(supported.elements[i].type, 1u /* an operating system */);
        const GUID& id = supported.elements[i].id;
        char text[40];
        snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                 static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1],
                 id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
        ids.push_back(text);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{
                       "e2011457-1546-43c5-a5fe-008deee3d3f0",  // Windows Vista
                       "35138b9a-5d96-4fbd-8e2d-a2440225f93a",  // Windows 7
                       "4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38",  // Windows 8
                       "1f676c76-80e1-4239-95bb-83d0f6d0da78",  // Windows 8.1
                       "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a",  // Windows 10 and 11
                   }));
}

// What Explorer's Properties and the system's elevation prompt read, through the same calls.
TEST_F(SetupImageTest, TheVersionInformationCarriesTheBuildsSettings) {
    const std::u16string path = Utf16(ProgramFolder() + "\\setup.exe");
    const wchar_t* file = reinterpret_cast<const wchar_t*>(path.c_str());
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(file, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    unsigned parts[4] = {};
    ASSERT_EQ(sscanf(EXPECTED_VERSION, "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]),
              4);
    EXPECT_EQ(fixed->dwFileVersionMS, parts[0] << 16 | parts[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, parts[2] << 16 | parts[3]);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);
    EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u) << "no debug or pre-release flag";
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, 4u) << "one language";
    EXPECT_EQ(translation[0], 0x0409) << "English (United States)";
    EXPECT_EQ(translation[1], 1200) << "Unicode";

    const struct {
        const wchar_t* name;
        std::string value;
    } strings[] = {
        {L"CompanyName", EXPECTED_PUBLISHER}, {L"FileDescription", "Lantern Waltz updater"},
        {L"FileVersion", EXPECTED_VERSION},   {L"LegalCopyright", EXPECTED_COPYRIGHT},
        {L"ProductName", "Lantern Waltz"},    {L"ProductVersion", EXPECTED_VERSION},
    };
    for (const auto& string : strings) {
        SCOPED_TRACE(Utf8(string.name));
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + string.name;
        wchar_t* value = nullptr;
        ASSERT_TRUE(
            VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_EQ(Utf8(std::wstring(value)), string.value);
    }
    // The version resource itself, tagged as its strings are.
    std::map<DWORD, DWORD> typeOffsets = ResourceTypeOffsets();
    ASSERT_EQ(typeOffsets.count(16), 1u);
    EXPECT_FALSE(OnlyResource(typeOffsets[16], 1, 0x0409).empty());
}

}  // namespace
