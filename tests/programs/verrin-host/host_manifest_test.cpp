// What verrin-host.exe carries for the loader: its manifest asks for version
// 6 of the common controls. (Where it finds Verrin.dll from a folder deeper
// than MAX_PATH: deep_folder_test.py.)
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "host_windows.h"

namespace {

using verrin_test::besideThisProgram;

// The program's own resource of type RT_MANIFEST and ID 1, the manifest the
// loader reads when the process is created.
std::string hostManifest() {
    const std::wstring path = besideThisProgram(L"verrin-host.exe");
    const HMODULE module = LoadLibraryExW(
        path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return {};
    std::string text;
    // RT_MANIFEST, as the W functions take it.
    constexpr WORD manifestType = 24;
    if (HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(manifestType))) {
        if (HGLOBAL loaded = LoadResource(module, info)) {
            const char* bytes = static_cast<const char*>(LockResource(loaded));
            if (bytes != nullptr) text.assign(bytes, SizeofResource(module, info));
        }
    }
    FreeLibrary(module);
    return text;
}

// The attributes of the element of text that holds `attribute`, from its '<'
// to its '>'; empty when there is none.
std::string elementHolding(const std::string& text, const std::string& attribute) {
    const std::size_t at = text.find(attribute);
    if (at == std::string::npos) return {};
    const std::size_t open = text.rfind('<', at);
    const std::size_t close = text.find('>', at);
    if (open == std::string::npos || close == std::string::npos) return {};
    return text.substr(open, close + 1 - open);
}

TEST(HostManifest, ManifestAsksForCommonControlsSix) {
    const std::string manifest = hostManifest();
    ASSERT_FALSE(manifest.empty()) << "verrin-host.exe has no RT_MANIFEST resource 1";
    EXPECT_NE(manifest.find("<assembly "), std::string::npos) << manifest;
    const std::string identity =
        elementHolding(manifest, "name=\"Microsoft.Windows.Common-Controls\"");
    ASSERT_FALSE(identity.empty()) << manifest;
    EXPECT_EQ(identity.rfind("<assemblyIdentity", 0), 0u) << identity;
    EXPECT_NE(identity.find("version=\"6.0.0.0\""), std::string::npos) << identity;
    EXPECT_NE(identity.find("type=\"win32\""), std::string::npos) << identity;
    EXPECT_NE(identity.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos) << identity;
    // A dependency of the program, not its own identity.
    const std::size_t dependent = manifest.find("<dependentAssembly>");
    ASSERT_NE(dependent, std::string::npos) << manifest;
    EXPECT_LT(dependent, manifest.find(identity)) << manifest;
}

}  // namespace
