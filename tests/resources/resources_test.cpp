// The resources of Verrin.dll as a host reads them: the DLL loaded by its
// path, every resource found by type and numeric ID in its module. The raw
// bytes are checked as well as what the Windows loaders make of them, so that
// a host that parses the templates or the string blocks itself gets the same.
// Wide resource types (RT_STRING and the like) throughout.
#ifndef UNICODE
#define UNICODE
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/scratch_folder.h"
#include "verrin/verrin_resources.h"

namespace {

using verrin_test::buildPath;

// ---------------------------------------------------------------------------
// The DLL and its resources
// ---------------------------------------------------------------------------

const std::wstring& dllPath() {
    // Built on the first call and kept for the whole run, so the returned reference and pointers
    // taken from it stay valid.
    static const std::wstring path = buildPath(VERRIN_DLL_PATH).wstring();
    return path;
}

// Loaded once and not freed in these tests, so resource pointers taken from the module stay valid
// from test to test. A failed load is remembered as null, which SetUp reports.
HMODULE verrinModule() {
    static const HMODULE module = LoadLibraryW(dllPath().c_str());
    return module;
}

// A view into the loaded module that owns nothing. Null data with size 0 means the resource was
// not found.
struct ResourceBytes {
    const unsigned char* data = nullptr;
    DWORD size = 0;
};

// The bytes of one resource in the module, in any language; none when absent.
ResourceBytes findResource(LPCWSTR type, WORD id) {
    ResourceBytes bytes;
    HRSRC info = FindResourceW(verrinModule(), MAKEINTRESOURCEW(id), type);
    if (info == nullptr) return bytes;
    HGLOBAL loaded = LoadResource(verrinModule(), info);
    if (loaded == nullptr) return bytes;
    // LockResource gives the address of the bytes inside the mapped module. Nothing is copied, and
    // nothing has to be unlocked or freed.
    bytes.data = static_cast<const unsigned char*>(LockResource(loaded));
    bytes.size = SizeofResource(verrinModule(), info);
    return bytes;
}

// Puts the little-endian value together byte by byte, so p needs no alignment: the bytes 09 04
// give 0x0409.
WORD wordAt(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }
DWORD dwordAt(const unsigned char* p) {
    // Each byte is widened to DWORD before it is shifted. As a plain int, a top byte of 0x80 or
    // more, such as that of the dialog style 0x80C800C0, would be shifted into the sign bit.
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}
// The same four bytes read as signed, needed for the bitmap height, whose sign tells the row
// order.
LONG longAt(const unsigned char* p) { return static_cast<LONG>(dwordAt(p)); }

class VerrinResources : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the module
    // without checking it again.
    void SetUp() override {
        ASSERT_NE(verrinModule(), nullptr)
            << "cannot load " << std::string(dllPath().begin(), dllPath().end()) << ", error "
            << GetLastError();
    }
};

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

struct StringCase {
    UINT id;
    const wchar_t* text;
};

// The expected string table, compared unit for unit, spaces included. It must stay in ascending
// order of ID, because the picture test takes the steps in this order and compares them row by
// row.
constexpr StringCase kStrings[] = {
    {1, L"Non KovaArm Verrin Calibration"},
    {304, L"Take horizontal tangent points on the TOP the sphere"},
    {305, L"Take a tangent point on the TOP front of the sphere"},
    {306, L"Take a tangent point on the TOP back of the sphere"},
    {307, L"Take a tangent point on the TOP left of the sphere"},
    {308, L"Take a tangent point on the TOP right of the sphere"},
    {309, L"Take a perpendicular point on the TOP of the sphere"},
    {310, L"Take down facing vertical  tangent points on the four vertical sides of the sphere"},
    {311, L"Take a down facing tangent point on the FRONT of the sphere"},
    {312, L"Take a down facing tangent point on the BACK of the sphere"},
    {313, L"Take a down facing tangent point on the LEFT side of the sphere"},
    {314, L"Take a down facing tangent point on the RIGHT side of the sphere"},
    {315, L"Take a perpendicular point"},
    {316, L"Take horizontal tangent points on the LEFT and RIGHT vertical sides of the sphere"},
    {317, L"Take a horizontal tangent point on the RIGHT front side of the sphere"},
    {318, L"Take a horizontal tangent point on the RIGHT back side of the sphere"},
    {319, L"Take a horizontal tangent point on the LEFT back side of the sphere"},
    {320, L"Take a horizontal tangent point on the LEFT front side of the sphere"},
    {321, L"Take a perpendicular point"},
    {322, L"Take horizontal tangent points on the FRONT and BACK vertical sides of the sphere"},
    {323, L"Take a horizontal tangent point on the FRONT left side of the sphere"},
    {324, L"Take a horizontal tangent point on the FRONT right side of the sphere"},
    {325, L"Take a horizontal tangent point on the BACK left side of the sphere"},
    {326, L"Take a horizontal tangent point on the BACK right side of the sphere"},
    {327, L"Take a perpendicular point"},
    {328, L"Take a perpendicular point on all sides of the sphere"},
    {329, L"Take a perpendicular point on the FRONT side of the sphere"},
    {330, L"Take a perpendicular point on the BACK side of the sphere"},
    {331, L"Take a perpendicular point on the LEFT side of the sphere"},
    {332, L"Take a perpendicular point on the RIGHT side of the sphere"},
    {333, L"Take a perpendicular point on the TOP side of the sphere"},
    {334, L"Take horizontal tangent points on the BOTTOM of the sphere"},
    {335, L"Take a tangent point on the BOTTOM front of the sphere"},
    {336, L"Take a tangent point on the BOTTOM back of the sphere"},
    {337, L"Take a tangent point on the BOTTOM left of the sphere"},
    {338, L"Take a tangent point on the BOTTOM right of the sphere"},
};

// IDs of the strings that open a group; the strings up to the next header are its steps. Ascending
// order matters, since the picture test keeps the last header below a step.
constexpr UINT kGroupHeaders[] = {304, 310, 316, 322, 328, 334};

std::map<UINT, std::wstring> stringMap() {
    std::map<UINT, std::wstring> strings;
    for (const StringCase& s : kStrings) strings[s.id] = s.text;
    return strings;
}

TEST_F(VerrinResources, EveryStringLoadsWithItsExactText) {
    for (const StringCase& s : kStrings) {
        SCOPED_TRACE(s.id);
        wchar_t buffer[256] = {};
        // The result counts the characters without the terminator. A text of 255 characters or
        // fewer fits the buffer; a longer one would come back cut and fail both checks.
        const int length = LoadStringW(verrinModule(), s.id, buffer, 256);
        EXPECT_EQ(length, static_cast<int>(wcslen(s.text)));
        EXPECT_STREQ(buffer, s.text);

        // Asked for no copy, LoadStringW hands out the resource's own text,
        // which carries no terminator.
        const wchar_t* inPlace = nullptr;
        const int inPlaceLength =
            LoadStringW(verrinModule(), s.id, reinterpret_cast<LPWSTR>(&inPlace), 0);
        ASSERT_NE(inPlace, nullptr);
        // The text in the resource runs straight into the next string's length, so the string is
        // built from pointer and length, not up to a zero.
        EXPECT_EQ(std::wstring(inPlace, inPlaceLength), s.text);
    }
}

TEST_F(VerrinResources, IdsWithoutAStringLoadNothing) {
    std::vector<UINT> absent = {0};
    // IDs 2 to 15 are empty places in block 1, which exists because of string 1. IDs 16 to 303
    // belong to blocks 2 to 19, which must not exist at all. Both cases load as length 0.
    for (UINT id = 2; id <= 303; ++id) absent.push_back(id);
    // The rest of the last block of sixteen, and beyond it.
    for (UINT id = 339; id <= 360; ++id) absent.push_back(id);
    // Only the return value is checked. The text put in the buffer beforehand plays no part in the
    // result.
    for (UINT id : absent) {
        wchar_t buffer[64] = L"untouched";
        EXPECT_EQ(LoadStringW(verrinModule(), id, buffer, 64), 0) << "string " << id;
    }
}

TEST_F(VerrinResources, StringBlocksHoldTheTableAndNothingElse) {
    // Strings live in blocks of sixteen, block n holding IDs 16 (n - 1) to
    // 16 n - 1, each a length followed by that many UTF-16 units.
    const std::map<UINT, std::wstring> strings = stringMap();
    std::set<WORD> blocks;
    // Example: 304 / 16 + 1 = 20 and 338 / 16 + 1 = 22, so the prompts fill blocks 20 to 22 and
    // string 1 sits in block 1.
    for (const StringCase& s : kStrings) blocks.insert(static_cast<WORD>(s.id / 16 + 1));
    EXPECT_EQ(blocks, (std::set<WORD>{1, 20, 21, 22}));

    // Looks past the last expected block as well, up to ID 479, so that a stray block there is
    // noticed.
    for (WORD block = 1; block <= 30; ++block) {
        SCOPED_TRACE(block);
        const ResourceBytes bytes = findResource(RT_STRING, block);
        if (blocks.count(block) == 0) {
            EXPECT_EQ(bytes.data, nullptr);
            continue;
        }
        ASSERT_NE(bytes.data, nullptr);
        DWORD offset = 0;
        // Block 20 covers IDs 304 to 319. The block holds no IDs itself; a string's number follows
        // only from its place among the sixteen.
        for (UINT id = (block - 1) * 16u; id < block * 16u; ++id) {
            // Bounds are asserted before each read, first for the length word and then for the
            // text, so a short block ends the test instead of being read past its end.
            ASSERT_LE(offset + 2, bytes.size) << "string " << id;
            const WORD length = wordAt(bytes.data + offset);
            offset += 2;
            ASSERT_LE(offset + 2u * length, bytes.size) << "string " << id;
            std::wstring text;
            for (WORD i = 0; i < length; ++i) text.push_back(wordAt(bytes.data + offset + 2 * i));
            offset += 2u * length;
            const auto expected = strings.find(id);
            // An ID missing from the table must still have its place, with length 0 and thus an
            // empty text. Without it the strings after it would move to other IDs.
            EXPECT_EQ(text, expected == strings.end() ? std::wstring() : expected->second)
                << "string " << id;
        }
        EXPECT_EQ(offset, bytes.size) << "bytes after the sixteenth string";
    }
}

// The three texts are equal, so comparing them would prove nothing. The addresses inside the
// resource are compared instead, which differ only if each ID has its own copy.
TEST_F(VerrinResources, PerpendicularStepsOfGroupsTwoToFourAreSeparateStrings) {
    const wchar_t* texts[3] = {};
    const UINT ids[3] = {315, 321, 327};
    for (int i = 0; i < 3; ++i) {
        // With a buffer size of 0 the call stores a pointer to the resource text and returns its
        // length, here the 26 characters of the sentence.
        ASSERT_EQ(LoadStringW(verrinModule(), ids[i], reinterpret_cast<LPWSTR>(&texts[i]), 0), 26);
        EXPECT_EQ(std::wstring(texts[i], 26), L"Take a perpendicular point");
    }
    EXPECT_NE(texts[0], texts[1]);
    EXPECT_NE(texts[1], texts[2]);
    EXPECT_NE(texts[0], texts[2]);
}

// ---------------------------------------------------------------------------
// What the module holds, and in which language
// ---------------------------------------------------------------------------

struct Inventory {
    // Filled by the three callbacks below, which receive its address through the LONG_PTR
    // parameter. Whatever does not fit goes into the problem list instead of stopping the search.
    std::map<WORD, std::set<WORD>> ids;  // type -> names
    std::vector<std::string> problems;
};

BOOL CALLBACK collectLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR param) {
    auto* inventory = reinterpret_cast<Inventory*>(param);
    // 0x409 is US English. The same resource stored under a second language would be reported here
    // as well.
    if (language != 0x409) {
        char text[96];
        // Type and name can be printed as numbers because the callers have already turned away
        // those given as strings.
        std::snprintf(text, sizeof text, "type %u name %u has language 0x%04x",
                      static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(type)),
                      static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)), language);
        inventory->problems.push_back(text);
    }
    return TRUE;
}

BOOL CALLBACK collectName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR param) {
    auto* inventory = reinterpret_cast<Inventory*>(param);
    // A name is either a small integer carried in the pointer or a real string. Only the integer
    // kind may be cast to WORD, so this test has to come first.
    if (!IS_INTRESOURCE(name)) {
        inventory->problems.push_back("a resource named by a string");
        // TRUE keeps the enumeration going, so one run gathers the remaining entries and problems
        // too.
        return TRUE;
    }
    inventory->ids[static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type))].insert(
        static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
    EnumResourceLanguagesW(module, type, name, collectLanguage, param);
    return TRUE;
}

BOOL CALLBACK collectType(HMODULE module, LPWSTR type, LONG_PTR param) {
    auto* inventory = reinterpret_cast<Inventory*>(param);
    if (!IS_INTRESOURCE(type)) {
        inventory->problems.push_back("a resource type named by a string");
        return TRUE;
    }
    // The search goes from types to names to languages, one nested enumeration for each level,
    // with the same inventory passed along.
    EnumResourceNamesW(module, type, collectName, param);
    return TRUE;
}

std::set<WORD> bitmapIds() {
    std::set<WORD> ids;
    // 26 numbers less the gap at 123 make 25 bitmaps.
    for (WORD id = 111; id <= 136; ++id) {
        if (id != 123) ids.insert(id);
    }
    return ids;
}

TEST_F(VerrinResources, ModuleHoldsExactlyTheHostResourcesAllInUsEnglish) {
    Inventory inventory;
    ASSERT_TRUE(
        EnumResourceTypesW(verrinModule(), collectType, reinterpret_cast<LONG_PTR>(&inventory)));
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(inventory.problems.empty()) << inventory.problems.front();

    const std::map<WORD, std::set<WORD>> expected = {
        {static_cast<WORD>(reinterpret_cast<ULONG_PTR>(RT_BITMAP)), bitmapIds()},
        {static_cast<WORD>(reinterpret_cast<ULONG_PTR>(RT_DIALOG)), {139, 140}},
        {static_cast<WORD>(reinterpret_cast<ULONG_PTR>(RT_STRING)), {1, 20, 21, 22}},
        {static_cast<WORD>(reinterpret_cast<ULONG_PTR>(RT_VERSION)), {1}},
    };
    // Comparing whole maps finds a missing resource as well as an extra one, of a listed type or
    // of another type.
    EXPECT_EQ(inventory.ids, expected);
}

// ---------------------------------------------------------------------------
// Bitmaps
// ---------------------------------------------------------------------------

constexpr DWORD kBitmapResourceSize = 10472;
// 144 rows of 72 bytes. Two pixels share a byte, so 144 pixels take 72 bytes, already a multiple
// of 4, and a row needs no padding.
constexpr DWORD kImageSize = 10368;
constexpr DWORD kPaletteOffset = 40;
// The pixels follow the 40-byte header and 16 palette entries of 4 bytes: 40 + 64 = 104. With the
// image this gives 104 + 10368 = 10472, the resource size above.
constexpr DWORD kPixelOffset = 40 + 16 * 4;

// The standard 16-colour palette as B, G, R.
constexpr unsigned char kPalette[16][3] = {
    {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},  {128, 0, 0}, {128, 0, 128},
    {128, 128, 0}, {192, 192, 192}, {128, 128, 128}, {0, 0, 255},    {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};
// These are indexes into kPalette, whose entries are in B, G, R order: entry 2 is {0, 128, 0} and
// entry 9, {0, 0, 255}, is red.
constexpr int kDarkGreen = 2;
constexpr int kLightGrey = 7;
constexpr int kDarkGrey = 8;
constexpr int kRed = 9;
constexpr int kWhite = 15;

// The colour index of pixel (x, y), y counted from the top of the picture.
int pixelAt(const unsigned char* dib, int x, int y) {
    // The rows are stored from the bottom up, so row y of the picture is row 143 - y in memory.
    // Pixel (5, 143) is in the first stored row, at byte 104 + 0 + 2 = 106.
    const unsigned char byte = dib[kPixelOffset + (143 - y) * 72 + x / 2];
    // The left pixel of a pair is in the high four bits, the right one in the low four. Pixel 5 is
    // odd and takes the low half.
    return x % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

TEST_F(VerrinResources, EveryBitmapIsA144By144SixteenColourBottomUpDib) {
    for (WORD id : bitmapIds()) {
        SCOPED_TRACE(id);
        const ResourceBytes bytes = findResource(RT_BITMAP, id);
        ASSERT_NE(bytes.data, nullptr);
        // The exact size is asserted before any field is read, which keeps the header and palette
        // reads below within the resource.
        ASSERT_EQ(bytes.size, kBitmapResourceSize);
        const unsigned char* h = bytes.data;
        EXPECT_EQ(dwordAt(h + 0), 40u) << "biSize";
        EXPECT_EQ(longAt(h + 4), 144) << "biWidth";
        EXPECT_EQ(longAt(h + 8), 144) << "biHeight (positive: bottom-up)";
        EXPECT_EQ(wordAt(h + 12), 1) << "biPlanes";
        EXPECT_EQ(wordAt(h + 14), 4) << "biBitCount";
        EXPECT_EQ(dwordAt(h + 16), static_cast<DWORD>(BI_RGB)) << "biCompression";
        EXPECT_EQ(dwordAt(h + 20), kImageSize) << "biSizeImage";
        EXPECT_EQ(longAt(h + 24), 0) << "biXPelsPerMeter";
        EXPECT_EQ(longAt(h + 28), 0) << "biYPelsPerMeter";
        // A count of 0 means the full palette for the bit depth, which is 16 entries at 4 bits.
        // The pixel offset depends on that.
        EXPECT_EQ(dwordAt(h + 32), 0u) << "biClrUsed (0: all 16)";
        EXPECT_EQ(dwordAt(h + 36), 0u) << "biClrImportant";
        for (int i = 0; i < 16; ++i) {
            // A palette entry is 4 bytes: blue, green, red and a reserved byte that must be 0.
            const unsigned char* entry = h + kPaletteOffset + 4 * i;
            EXPECT_EQ(
                std::vector<unsigned char>(entry, entry + 4),
                (std::vector<unsigned char>{kPalette[i][0], kPalette[i][1], kPalette[i][2], 0}))
                << "palette entry " << i;
        }
    }
}

TEST_F(VerrinResources, EveryBitmapIsItsCommittedFileWithoutTheFileHeader) {
    const std::wstring folder = buildPath(VERRIN_BITMAP_DIR).wstring();
    for (WORD id : bitmapIds()) {
        SCOPED_TRACE(id);
        WIN32_FIND_DATAW found;
        // The file name starts with the ID and an underscore and goes on freely, so the pattern
        // for bitmap 111 is 111_*.bmp. The first match is taken.
        const std::wstring pattern = folder + L"\\" + std::to_wstring(id) + L"_*.bmp";
        HANDLE search = FindFirstFileW(pattern.c_str(), &found);
        // A failed search gives INVALID_HANDLE_VALUE, not null, so a null check would miss it.
        ASSERT_NE(search, INVALID_HANDLE_VALUE) << "no file for bitmap " << id;
        // The file name is already in the find data, so the search handle can be closed before the
        // name is used.
        FindClose(search);

        const std::wstring path = folder + L"\\" + found.cFileName;
        FILE* file = _wfopen(path.c_str(), L"rb");
        ASSERT_NE(file, nullptr);
        // The buffer is larger than the expected 10486 bytes, so a file that is too long also
        // shows up as a wrong size. The resize cuts it to what was read.
        std::vector<unsigned char> contents(20000);
        contents.resize(std::fread(contents.data(), 1, contents.size(), file));
        std::fclose(file);

        // A .bmp file starts with a 14-byte file header, which the resource form leaves out: 14 +
        // 10472 = 10486.
        ASSERT_EQ(contents.size(), 14 + kBitmapResourceSize);
        EXPECT_EQ(contents[0], 'B');
        EXPECT_EQ(contents[1], 'M');
        EXPECT_EQ(dwordAt(&contents[2]), 14 + kBitmapResourceSize) << "bfSize";
        EXPECT_EQ(dwordAt(&contents[6]), 0u) << "bfReserved1 and 2";
        // The file counts the pixel offset from its own start: 14 + 104 = 118.
        EXPECT_EQ(dwordAt(&contents[10]), 14 + kPixelOffset) << "bfOffBits";

        const ResourceBytes bytes = findResource(RT_BITMAP, id);
        ASSERT_EQ(bytes.size, kBitmapResourceSize);
        // Skipping the file header leaves header, palette and pixels, which must equal the
        // resource byte for byte.
        EXPECT_EQ(std::memcmp(bytes.data, contents.data() + 14, kBitmapResourceSize), 0);
    }
}

TEST_F(VerrinResources, EveryBitmapIsDrawnInItsColoursOnWhite) {
    for (WORD id : bitmapIds()) {
        SCOPED_TRACE(id);
        const ResourceBytes bytes = findResource(RT_BITMAP, id);
        // pixelAt does no bounds check of its own, so the size has to be right before the pixels
        // are counted.
        ASSERT_EQ(bytes.size, kBitmapResourceSize);
        int count[16] = {};
        for (int y = 0; y < 144; ++y) {
            for (int x = 0; x < 144; ++x) ++count[pixelAt(bytes.data, x, y)];
        }
        for (int colour = 0; colour < 16; ++colour) {
            const bool drawingColour = colour == kWhite || colour == kLightGrey ||
                                       colour == kDarkGrey || colour == kDarkGreen ||
                                       colour == kRed;
            // Only five of the sixteen colours may occur. A single pixel in another colour fails,
            // which catches a picture saved with smoothed edges or other colours.
            if (!drawingColour) {
                EXPECT_EQ(count[colour], 0) << "colour " << colour;
            }
        }
        // Three quarters of the 20736 pixels is 15552. The other limits are low on purpose: they
        // show that a part was drawn without fixing its exact pixels.
        EXPECT_GT(count[kWhite], 144 * 144 * 3 / 4) << "the ground is white";
        EXPECT_GT(count[kDarkGrey], 200) << "the sphere's outline";
        EXPECT_GT(count[kDarkGreen], 50) << "the group's arrows";
        EXPECT_GT(count[kRed], 20) << "the step's arrow";
        // Opposite corners must be background, so a drawing that runs into either of them is
        // noticed.
        EXPECT_EQ(pixelAt(bytes.data, 0, 0), kWhite);
        EXPECT_EQ(pixelAt(bytes.data, 143, 143), kWhite);
    }
}

TEST_F(VerrinResources, BitmapsAreAllDifferent) {
    std::map<std::string, WORD> seen;
    for (WORD id : bitmapIds()) {
        const ResourceBytes bytes = findResource(RT_BITMAP, id);
        ASSERT_EQ(bytes.size, kBitmapResourceSize) << "bitmap " << id;
        // The pixel bytes serve as the map key. The length is given explicitly because the data
        // may hold zero bytes, at which a C string would end.
        const std::string pixels(reinterpret_cast<const char*>(bytes.data) + kPixelOffset,
                                 kImageSize);
        // When the key is already there, emplace leaves the map as it is and returns the earlier
        // entry, so the message can name the bitmap that has the same pixels.
        const auto inserted = seen.emplace(pixels, id);
        EXPECT_TRUE(inserted.second) << "bitmap " << id << " is bitmap " << inserted.first->second;
    }
}

TEST_F(VerrinResources, BitmapsLoadAsImagesAndThereIsNo123) {
    for (WORD id : bitmapIds()) {
        HBITMAP bitmap = LoadBitmapW(verrinModule(), MAKEINTRESOURCEW(id));
        ASSERT_NE(bitmap, nullptr) << "bitmap " << id;
        BITMAP info = {};
        ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, 144) << "bitmap " << id;
        EXPECT_EQ(info.bmHeight, 144) << "bitmap " << id;
        // Each loaded bitmap is a GDI object that belongs to the caller, so it is released before
        // the next one is loaded.
        DeleteObject(bitmap);
    }
    // The gap is checked both in the raw resources and through the loader. The IDs next to either
    // end of the range, 110 and 137, must be absent as well.
    EXPECT_EQ(findResource(RT_BITMAP, 123).data, nullptr);
    EXPECT_EQ(LoadBitmapW(verrinModule(), MAKEINTRESOURCEW(123)), nullptr);
    EXPECT_EQ(findResource(RT_BITMAP, 110).data, nullptr);
    EXPECT_EQ(findResource(RT_BITMAP, 137).data, nullptr);
}

TEST_F(VerrinResources, EveryStepHasAPictureAndItsGroupHeader) {
    // The steps are every string after a group header, in order.
    std::vector<UINT> steps;
    for (const StringCase& s : kStrings) {
        bool header = false;
        for (UINT h : kGroupHeaders) header = header || h == s.id;
        // The lower bound leaves out string 1, which is no prompt. IDs 304 to 338 are 35 strings;
        // without the 6 headers 29 steps remain.
        if (s.id >= 304 && !header) steps.push_back(s.id);
    }
    ASSERT_EQ(steps.size(), static_cast<size_t>(VERRIN_STEP_PICTURE_COUNT));
    // The published count and the real length of the array must both match, as a host may rely on
    // either. This also keeps the index in the loop below within the array.
    ASSERT_EQ(sizeof VERRIN_STEP_PICTURES / sizeof VERRIN_STEP_PICTURES[0], steps.size());

    std::set<WORD> shown;
    for (size_t i = 0; i < steps.size(); ++i) {
        const VerrinStepPicture& row = VERRIN_STEP_PICTURES[i];
        SCOPED_TRACE(row.stringId);
        EXPECT_EQ(row.stringId, steps[i]);
        UINT header = 0;
        for (UINT h : kGroupHeaders) {
            // The headers ascend, so the last one below the step remains: for step 317 the values
            // taken are 304, 310 and then 316.
            if (h < row.stringId) header = h;
        }
        EXPECT_EQ(row.groupHeaderId, header);
        // An absent bitmap has size 0 and fails here too, so no separate check for its presence is
        // needed.
        EXPECT_EQ(findResource(RT_BITMAP, row.bitmapId).size, kBitmapResourceSize);
        shown.insert(row.bitmapId);
    }
    // There are 29 steps but 25 bitmaps, so steps may share a picture. A picture that no step uses
    // would be missing from the set.
    EXPECT_EQ(shown, bitmapIds()) << "every picture belongs to some step";
}

// ---------------------------------------------------------------------------
// Dialog templates
// ---------------------------------------------------------------------------

constexpr WORD kButton = 0x0080;
// These are the ordinals that stand for the built-in window classes in a dialog template, where
// they follow a 0xFFFF word.
constexpr WORD kEdit = 0x0081;
constexpr WORD kStatic = 0x0082;

// The styles are written as the full numbers stored in the template. The common part 0x50000000 is
// WS_CHILD with WS_VISIBLE, and 0x00010000 is WS_TABSTOP.
constexpr DWORD kPushButton = 0x50010000;
constexpr DWORD kDefaultPushButton = 0x50010001;
constexpr DWORD kGroupBox = 0x50000007;
constexpr DWORD kLabel = 0x50020000;
// Type 3 is the check box that changes its own state when clicked, which the test of control 1015
// depends on.
constexpr DWORD kCheckBox = 0x50010003;
// Differs from the editable style only by 0x800, ES_READONLY. This one bit decides whether typing
// has an effect.
constexpr DWORD kReadOnlyEdit = 0x50810880;
constexpr DWORD kEditable = 0x50810080;

// Position and size in dialog units, as the template stores them, not in pixels.
struct Placement {
    DWORD style;  // 0: not in this dialog
    short x, y, cx, cy;
};

struct ControlRow {
    // 65535 is -1 as a WORD and is shared by the group boxes and fixed labels. Such controls
    // cannot be told apart by ID, so the tests match controls by their order.
    WORD id;
    WORD windowClass;
    const wchar_t* text;
    // ID, class and text are the same in both dialogs; only style and place may differ. A change
    // to a row's text therefore applies to both.
    Placement in139;
    Placement in140;
};

constexpr Placement kAbsent = {0, 0, 0, 0, 0};

// Template order, which is tab order; dialog 139 leaves out the rows it lacks.
constexpr ControlRow kControls[] = {
    {1, kButton, L"OK", kAbsent, {kDefaultPushButton, 279, 24, 50, 14}},
    {2, kButton, L"Cancel", {kPushButton, 87, 138, 65, 21}, {kPushButton, 279, 41, 50, 14}},
    {65535, kButton, L"Probe", {kGroupBox, 7, 7, 108, 127}, {kGroupBox, 7, 7, 123, 127}},
    {65535, kButton, L"Sphere", {kGroupBox, 124, 7, 108, 127}, {kGroupBox, 145, 7, 123, 127}},
    {65535, kStatic, L"X:", {kLabel, 21, 26, 8, 8}, {kLabel, 21, 26, 8, 8}},
    {65535, kStatic, L"Y:", {kLabel, 21, 41, 8, 8}, {kLabel, 21, 41, 8, 8}},
    {65535, kStatic, L"Z:", {kLabel, 21, 56, 8, 8}, {kLabel, 21, 56, 8, 8}},
    {65535, kStatic, L"R:", {kLabel, 21, 73, 8, 8}, {kLabel, 21, 73, 8, 8}},
    {65535, kStatic, L"2 Sigma:", {kLabel, 12, 95, 41, 8}, {kLabel, 12, 95, 41, 8}},
    {65535, kStatic, L"(Max-Min)/2:", {kLabel, 12, 107, 41, 8}, {kLabel, 12, 107, 41, 8}},
    {65535, kStatic, L"Max Adjust", {kLabel, 12, 119, 41, 8}, {kLabel, 12, 119, 41, 8}},
    {1008, kStatic, L"0.0", {kLabel, 61, 95, 52, 8}, {kLabel, 61, 95, 66, 8}},
    {1010, kStatic, L"0.0", {kLabel, 61, 107, 52, 8}, {kLabel, 61, 107, 66, 8}},
    {1012, kStatic, L"0.0", {kLabel, 61, 119, 52, 8}, {kLabel, 61, 119, 66, 8}},
    {1000, kEdit, L"", {kReadOnlyEdit, 36, 23, 54, 14}, {kEditable, 36, 23, 54, 14}},
    {1001, kEdit, L"", {kReadOnlyEdit, 36, 39, 54, 14}, {kEditable, 36, 39, 54, 14}},
    {1002, kEdit, L"", {kReadOnlyEdit, 36, 55, 54, 14}, {kEditable, 36, 55, 54, 14}},
    {1003, kEdit, L"", {kReadOnlyEdit, 36, 71, 54, 14}, {kEditable, 36, 71, 54, 14}},
    {65535, kStatic, L"X:", {kLabel, 138, 26, 8, 8}, {kLabel, 159, 26, 8, 8}},
    {65535, kStatic, L"Y:", {kLabel, 138, 42, 8, 8}, {kLabel, 159, 42, 8, 8}},
    {65535, kStatic, L"Z:", {kLabel, 138, 57, 8, 8}, {kLabel, 159, 57, 8, 8}},
    {65535, kStatic, L"R:", {kLabel, 138, 73, 8, 8}, {kLabel, 159, 73, 8, 8}},
    {65535, kStatic, L"2 Sigma:", {kLabel, 128, 95, 41, 8}, {kLabel, 149, 95, 41, 8}},
    {65535, kStatic, L"(Max-Min)/2:", {kLabel, 128, 107, 41, 8}, {kLabel, 149, 107, 41, 8}},
    {65535, kStatic, L"Max Adjust", {kLabel, 128, 119, 41, 8}, {kLabel, 149, 119, 41, 8}},
    {1009, kStatic, L"0.0", {kLabel, 178, 95, 52, 8}, {kLabel, 199, 95, 66, 8}},
    {1011, kStatic, L"0.0", {kLabel, 178, 107, 52, 8}, {kLabel, 199, 107, 66, 8}},
    {1013, kStatic, L"0.0", {kLabel, 178, 119, 52, 8}, {kLabel, 199, 119, 66, 8}},
    {1004, kEdit, L"", {kReadOnlyEdit, 152, 23, 54, 14}, {kEditable, 173, 23, 54, 14}},
    {1005, kEdit, L"", {kReadOnlyEdit, 152, 39, 54, 14}, {kEditable, 173, 39, 54, 14}},
    {1006, kEdit, L"", {kReadOnlyEdit, 152, 55, 54, 14}, {kEditable, 173, 55, 54, 14}},
    {1007, kEdit, L"", {kReadOnlyEdit, 152, 71, 54, 14}, {kEditable, 173, 71, 54, 14}},
    {1014, kButton, L"Digitize...", kAbsent, {kPushButton, 279, 7, 50, 14}},
    {1015, kButton, L"From file:", kAbsent, {kCheckBox, 7, 151, 44, 10}},
    {1016, kEdit, L"", kAbsent, {kEditable, 54, 149, 214, 14}},
};

struct DialogCase {
    WORD id;
    const wchar_t* title;
    short cx, cy;
    // Points to the column of ControlRow that belongs to this dialog, so the same code can serve
    // both templates.
    Placement ControlRow::*placement;
};

constexpr DialogCase kDialogs[] = {
    {139, L"Sphere Calibration", 239, 166, &ControlRow::in139},
    {140, L"Verrin Calibration", 336, 178, &ControlRow::in140},
};

struct ExpectedControl {
    // Points into the constant control table, which lasts for the whole run, so the row may be
    // kept without a copy.
    const ControlRow* row;
    Placement at;
};

std::vector<ExpectedControl> controlsOf(const DialogCase& dialog) {
    std::vector<ExpectedControl> controls;
    for (const ControlRow& row : kControls) {
        // Picks the dialog's own column through the member pointer. Of the 35 rows, dialog 140
        // uses each one, while dialog 139 lacks OK and the controls 1014 to 1016 and so has 31.
        const Placement& at = row.*dialog.placement;
        if (at.style != 0) controls.push_back({&row, at});
    }
    return controls;
}

// Reads a template front to back; a read past its end reads zeros and marks
// the reader as overrun.
class TemplateReader {
public:
    explicit TemplateReader(ResourceBytes bytes) : bytes_(bytes) {}

    WORD word() {
        // The check comes before the bytes are touched, so a template that is too short or missing
        // gives zeros and is never read beyond its size.
        if (offset_ + 2 > bytes_.size) return overrun(2);
        const WORD value = wordAt(bytes_.data + offset_);
        offset_ += 2;
        return value;
    }
    DWORD dword() {
        // The low half is read in a statement of its own. Within one expression the order of the
        // two word() calls would be open, and the halves could be swapped.
        const DWORD low = word();
        return low | (static_cast<DWORD>(word()) << 16);
    }
    short coordinate() { return static_cast<short>(word()); }
    // A zero-terminated UTF-16 string.
    std::wstring string() {
        std::wstring text;
        // The overrun flag ends the loop as well as the zero does, so a missing terminator cannot
        // keep it running.
        for (WORD c = word(); c != 0 && !overrun_; c = word()) text.push_back(c);
        return text;
    }
    // Items start on a 4-byte boundary of the template; the padding is zero.
    WORD alignToDword() {
        // Reads move by two bytes, so the offset is even and at most one word is skipped, for
        // example from 26 to 28. Its value is returned so that the caller can check that it is
        // zero.
        WORD padding = 0;
        while (offset_ % 4 != 0 && !overrun_) padding |= word();
        return padding;
    }
    DWORD offset() const { return offset_; }
    bool overrun() const { return overrun_; }

private:
    WORD overrun(DWORD size) {
        // The flag is not reset and the offset still moves on, so later reads stay past the end
        // and the final offset cannot match the template's size.
        overrun_ = true;
        offset_ += size;
        return 0;
    }

    ResourceBytes bytes_;
    DWORD offset_ = 0;
    bool overrun_ = false;
};

TEST_F(VerrinResources, DialogTemplatesMatchTheirTablesFieldByField) {
    for (const DialogCase& dialog : kDialogs) {
        SCOPED_TRACE(dialog.id);
        const std::vector<ExpectedControl> controls = controlsOf(dialog);
        const ResourceBytes bytes = findResource(RT_DIALOG, dialog.id);
        ASSERT_NE(bytes.data, nullptr);
        TemplateReader t(bytes);

        // DLGTEMPLATE, then menu, class, title and the font of DS_SETFONT.
        EXPECT_EQ(t.dword(), 0x80C800C0u) << "style";
        EXPECT_EQ(t.dword(), 0u) << "extended style";
        // Each check reads the next field, so the order of these lines is the layout of the
        // template. Leaving one out would shift every field after it.
        EXPECT_EQ(t.word(), controls.size()) << "control count";
        EXPECT_EQ(t.coordinate(), 0) << "x";
        EXPECT_EQ(t.coordinate(), 0) << "y";
        EXPECT_EQ(t.coordinate(), dialog.cx) << "cx";
        EXPECT_EQ(t.coordinate(), dialog.cy) << "cy";
        // A single zero word stands for no menu, and the next one for the default class. Other
        // values would be followed by more data, which this sequence does not read.
        EXPECT_EQ(t.word(), 0) << "no menu";
        EXPECT_EQ(t.word(), 0) << "the default dialog class";
        EXPECT_EQ(t.string(), dialog.title);
        EXPECT_EQ(t.word(), 8) << "point size";
        EXPECT_EQ(t.string(), L"MS Sans Serif");

        // Stops at the first overrun, as further controls would only repeat failures on zeros.
        for (size_t i = 0; i < controls.size() && !t.overrun(); ++i) {
            const ControlRow& row = *controls[i].row;
            const Placement& at = controls[i].at;
            SCOPED_TRACE(testing::Message() << "control " << i << " (" << row.id << ")");
            // The padding is read before each control and not after the last one, so the template
            // must end with the last control's own data.
            EXPECT_EQ(t.alignToDword(), 0) << "padding";
            EXPECT_EQ(t.dword(), at.style) << "style";
            EXPECT_EQ(t.dword(), 0u) << "extended style";
            EXPECT_EQ(t.coordinate(), at.x) << "x";
            EXPECT_EQ(t.coordinate(), at.y) << "y";
            EXPECT_EQ(t.coordinate(), at.cx) << "cx";
            EXPECT_EQ(t.coordinate(), at.cy) << "cy";
            EXPECT_EQ(t.word(), row.id) << "id";
            // 0xFFFF announces that the class is given as a number. Without it the class would be
            // a zero-terminated name.
            EXPECT_EQ(t.word(), 0xFFFF) << "class by ordinal";
            EXPECT_EQ(t.word(), row.windowClass) << "class";
            EXPECT_EQ(t.string(), row.text) << "text";
            EXPECT_EQ(t.word(), 0) << "no creation data";
        }
        EXPECT_FALSE(t.overrun());
        // Together with the control count this shows that nothing follows the listed controls.
        EXPECT_EQ(t.offset(), bytes.size) << "bytes after the last control";
    }
}

// Real dialogs from the DLL's templates, as a host creates them. They need a
// desktop; under Wine without a display the test says so and skips, unless
// VERRIN_REQUIRE_WINDOWS is set (the run under Xvfb sets it).
class VerrinDialogs : public VerrinResources {
protected:
    void SetUp() override {
        VerrinResources::SetUp();
        // A small popup that is never shown tests whether windows can be created at all. Real
        // dialogs would fail for the same reason, but with a less clear message.
        HWND probe = CreateWindowW(L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
        if (probe == nullptr) {
            // With the variable set, a missing desktop is a failure, so a run that is meant to
            // cover the dialogs cannot pass by skipping them.
            if (std::getenv("VERRIN_REQUIRE_WINDOWS") != nullptr) {
                FAIL() << "no windows can be created, error " << GetLastError();
            }
            GTEST_SKIP() << "no desktop to create windows on";
        }
        DestroyWindow(probe);
    }

    // FALSE leaves every message to the default handling, so what the tests see comes from the
    // template and the standard controls alone.
    static INT_PTR CALLBACK ignoreMessages(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

    // Creates a modeless dialog without an owner and returns at once. The caller has to destroy
    // the window.
    static HWND create(WORD id) {
        return CreateDialogParamW(verrinModule(), MAKEINTRESOURCEW(id), nullptr, ignoreMessages, 0);
    }
};

std::wstring windowText(HWND window) {
    // Holds up to 127 characters and the terminator; a longer text would be cut.
    wchar_t text[128] = {};
    GetWindowTextW(window, text, 128);
    return text;
}

TEST_F(VerrinDialogs, CreateTheirControlsInTemplateOrderAtTheirPlaces) {
    const std::map<WORD, std::wstring> classNames = {
        {kButton, L"Button"}, {kEdit, L"Edit"}, {kStatic, L"Static"}};
    for (const DialogCase& dialog : kDialogs) {
        SCOPED_TRACE(dialog.id);
        HWND window = create(dialog.id);
        ASSERT_NE(window, nullptr) << "error " << GetLastError();
        EXPECT_EQ(windowText(window), dialog.title);
        EXPECT_FALSE(IsWindowVisible(window)) << "the template has no WS_VISIBLE";

        const std::vector<ExpectedControl> controls = controlsOf(dialog);
        // The dialog manager creates the controls in template order, and walking the siblings from
        // the first child meets them in that order.
        HWND child = GetWindow(window, GW_CHILD);
        for (const ExpectedControl& control : controls) {
            SCOPED_TRACE(control.row->text);
            ASSERT_NE(child, nullptr);
            // The cast makes an ID returned as -1 equal to the table's 65535.
            EXPECT_EQ(static_cast<WORD>(GetDlgCtrlID(child)), control.row->id);
            wchar_t className[32] = {};
            GetClassNameW(child, className, 32);
            // Window class names do not depend on case, so the spelling the system returns may
            // differ from the table's.
            EXPECT_EQ(_wcsicmp(className, classNames.at(control.row->windowClass).c_str()), 0)
                << "class " << std::string(className, className + wcslen(className));
            EXPECT_EQ(windowText(child), control.row->text);

            // The dialog manager converts position and size separately.
            RECT expected = {control.at.x, control.at.y, control.at.cx, control.at.cy};
            MapDialogRect(window, &expected);
            RECT actual;
            GetWindowRect(child, &actual);
            // The control's rectangle is in screen coordinates. Mapping its two corners into the
            // dialog's client area makes it comparable with the expected place.
            MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&actual), 2);
            EXPECT_EQ(actual.left, expected.left);
            EXPECT_EQ(actual.top, expected.top);
            EXPECT_EQ(actual.right - actual.left, expected.right) << "width";
            EXPECT_EQ(actual.bottom - actual.top, expected.bottom) << "height";
            child = GetWindow(child, GW_HWNDNEXT);
        }
        // After the last expected control no sibling may remain.
        EXPECT_EQ(child, nullptr) << "more controls than the table";
        DestroyWindow(window);
    }
}

TEST_F(VerrinDialogs, OnlyTheEditsOfDialog140TakeTyping) {
    const struct {
        WORD dialog;
        const wchar_t* afterTyping;
    } cases[] = {{139, L""}, {140, L"7"}};
    const WORD edits[] = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialog);
        HWND window = create(c.dialog);
        ASSERT_NE(window, nullptr);
        for (WORD id : edits) {
            HWND edit = GetDlgItem(window, id);
            ASSERT_NE(edit, nullptr) << "edit " << id;
            // Sends the character straight to the control, so neither focus nor a keyboard is
            // needed. A read-only edit ignores it and stays empty; an editable one shows "7".
            SendMessageW(edit, WM_CHAR, L'7', 1);
            EXPECT_EQ(windowText(edit), c.afterTyping) << "edit " << id;
            // What the host writes shows in both.
            SetWindowTextW(edit, L"12.5");
            // Read-only stops the user's typing but not SetWindowText, so a host can show results
            // in dialog 139 too.
            EXPECT_EQ(windowText(edit), L"12.5") << "edit " << id;
        }
        DestroyWindow(window);
    }
}

TEST_F(VerrinDialogs, FromFileChecksItselfWhenClicked) {
    HWND window = create(140);
    ASSERT_NE(window, nullptr);
    HWND box = GetDlgItem(window, 1015);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // The dialog procedure does nothing, so the change of state must come from the check box
    // itself.
    SendMessageW(box, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(box, BM_GETCHECK, 0, 0), BST_CHECKED);
    // The answer is a set of flags, so the one for the default button is masked out before it is
    // compared.
    EXPECT_EQ(SendMessageW(GetDlgItem(window, 1), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON,
              DLGC_DEFPUSHBUTTON)
        << "OK is the default button";
    DestroyWindow(window);
}

// ---------------------------------------------------------------------------
// Version block
// ---------------------------------------------------------------------------

class VerrinVersion : public VerrinResources {
protected:
    void SetUp() override {
        VerrinResources::SetUp();
        DWORD ignored = 0;
        // Asks for the size first, because the caller has to supply the buffer. A size of 0 means
        // that no version information was found.
        const DWORD size = GetFileVersionInfoSizeW(dllPath().c_str(), &ignored);
        ASSERT_GT(size, 0u) << "error " << GetLastError();
        info_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoW(dllPath().c_str(), 0, size, info_.data()));
    }

    // The value at a VerQueryValueW path and its length; false when absent.
    bool query(const wchar_t* path, void** value, UINT* length) {
        // The returned value points into info_, so it is valid only as long as that buffer is
        // neither resized nor destroyed.
        return VerQueryValueW(info_.data(), path, value, length) != FALSE;
    }

    std::vector<unsigned char> info_;
};

TEST_F(VerrinVersion, FixedInfoIsVersion1000OfA32BitWindowsDll) {
    void* value = nullptr;
    UINT length = 0;
    // The path "\\" asks for the root, the fixed part of the version information.
    ASSERT_TRUE(query(L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwStrucVersion, 0x00010000u);
    // The high word is the major and the low word the minor number, so 0x00010000 is 1.0. With the
    // low half 0 the version is 1.0.0.0.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    // The mask before this says which flags are meaningful; none of them, such as debug or
    // prerelease, may be set.
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);
}

struct VersionString {
    const wchar_t* key;
    const wchar_t* value;
};

// The order matters: the raw block test compares the keys one after another, while the queries by
// name would accept them in any order.
constexpr VersionString kVersionStrings[] = {
    {L"Comments", L""},
    {L"FileDescription", L"Verrin"},
    {L"FileVersion", L"1, 0, 0, 0"},
    {L"InternalName", L"Verrin"},
    {L"LegalTrademarks", L""},
    {L"OriginalFilename", L"Verrin.dll"},
    {L"PrivateBuild", L""},
    {L"ProductName", L"Verrin"},
    {L"ProductVersion", L"1, 0, 0, 0"},
    {L"SpecialBuild", L""},
};

TEST_F(VerrinVersion, StringsOfBlock040904b0) {
    for (const VersionString& s : kVersionStrings) {
        SCOPED_TRACE(std::string(s.key, s.key + wcslen(s.key)));
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + s.key;
        void* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(query(path.c_str(), &value, &length)) << "present, even when empty";
        // The length counts the terminator.
        EXPECT_EQ(length, wcslen(s.value) + 1);
        EXPECT_STREQ(static_cast<const wchar_t*>(value), s.value);
    }
    void* value = nullptr;
    UINT length = 0;
    // These two keys must be absent altogether; an empty value would make the query succeed.
    EXPECT_FALSE(query(L"\\StringFileInfo\\040904b0\\CompanyName", &value, &length));
    EXPECT_FALSE(query(L"\\StringFileInfo\\040904b0\\LegalCopyright", &value, &length));
}

TEST_F(VerrinVersion, TranslationIsUsEnglishInUnicode) {
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(query(L"\\VarFileInfo\\Translation", &value, &length));
    ASSERT_EQ(length, 4u);
    const auto* pair = static_cast<const WORD*>(value);
    // The two words are language and code page, and 1200 is 0x04B0. Together they spell the block
    // name 040904b0 under which the strings are looked up.
    EXPECT_EQ(pair[0], 0x0409);
    EXPECT_EQ(pair[1], 1200);
}

// One node of the raw version resource: its key, value and children.
struct VersionNode {
    std::wstring key;
    // 1 marks a text value and 0 a binary one. It also decides the unit in which the value's
    // length is counted.
    WORD type = 0;
    std::vector<unsigned char> value;
    std::vector<VersionNode> children;
};

// Parses the node at offset; false if it does not fit in its parent.
bool parseVersionNode(const unsigned char* data, DWORD offset, DWORD end, VersionNode& node) {
    // A node starts with three words: its whole length, the length of its value and its type. All
    // 6 bytes must lie within the parent before they are read.
    if (offset + 6 > end) return false;
    const DWORD length = wordAt(data + offset);
    const DWORD valueLength = wordAt(data + offset + 2);
    node.type = wordAt(data + offset + 4);
    const DWORD nodeEnd = offset + length;
    // A length below 6 cannot even cover the header. Refusing it also guarantees that the loop
    // over the children moves forward, since a length of 0 would keep it in place.
    if (length < 6 || nodeEnd > end) return false;
    DWORD p = offset + 6;
    for (; p + 2 <= nodeEnd && wordAt(data + p) != 0; p += 2) node.key.push_back(wordAt(data + p));
    // Skips the key's terminator and rounds up to the next multiple of 4, counted from the start
    // of the resource. For the root, 6 + 15 x 2 = 36, then 38 with the terminator, and the value
    // starts at 40.
    p = (p + 2 + 3) & ~3u;
    // Text values give their length in UTF-16 units and binary ones in bytes, so only the former
    // is doubled.
    const DWORD valueBytes = node.type == 1 ? 2 * valueLength : valueLength;
    if (p + valueBytes > nodeEnd) return false;
    node.value.assign(data + p, data + p + valueBytes);
    p = (p + valueBytes + 3) & ~3u;
    // What is left after the value is a row of child nodes, each limited by this node's end and
    // not by the end of the resource.
    while (p < nodeEnd) {
        node.children.emplace_back();
        if (!parseVersionNode(data, p, nodeEnd, node.children.back())) return false;
        // The child was accepted, so its length can be read again and used to step to the next
        // one, rounded up to the 4-byte boundary.
        p = (p + wordAt(data + p) + 3) & ~3u;
    }
    return true;
}

// Keeps the stored order and any repeated key, so comparing with a list also finds an entry that
// is doubled or moved.
std::vector<std::wstring> keysOf(const VersionNode& node) {
    std::vector<std::wstring> keys;
    for (const VersionNode& child : node.children) keys.push_back(child.key);
    return keys;
}

TEST_F(VerrinVersion, RawBlockHoldsTheListedEntriesOnly) {
    const ResourceBytes bytes = findResource(RT_VERSION, 1);
    ASSERT_NE(bytes.data, nullptr);
    VersionNode root;
    ASSERT_TRUE(parseVersionNode(bytes.data, 0, bytes.size, root));
    EXPECT_EQ(wordAt(bytes.data), bytes.size) << "the root spans the resource";
    EXPECT_EQ(root.key, L"VS_VERSION_INFO");
    EXPECT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    // Asserted, not just expected, because the two children are then used by index.
    ASSERT_EQ(keysOf(root), (std::vector<std::wstring>{L"StringFileInfo", L"VarFileInfo"}));

    const VersionNode& stringInfo = root.children[0];
    ASSERT_EQ(keysOf(stringInfo), std::vector<std::wstring>{L"040904b0"});
    std::vector<std::wstring> expectedKeys;
    for (const VersionString& s : kVersionStrings) expectedKeys.push_back(s.key);
    const VersionNode& table = stringInfo.children[0];
    EXPECT_EQ(keysOf(table), expectedKeys);
    // Both limits are needed: the key check above does not stop the test, so the two lists may
    // still differ in length here.
    for (size_t i = 0; i < table.children.size() && i < expectedKeys.size(); ++i) {
        const VersionNode& entry = table.children[i];
        EXPECT_EQ(entry.type, 1) << "text value";
        std::wstring text;
        for (size_t b = 0; b + 1 < entry.value.size(); b += 2)
            text.push_back(wordAt(&entry.value[b]));
        // The stored value includes its terminator, so an empty entry holds one zero unit and not
        // nothing.
        EXPECT_EQ(text, std::wstring(kVersionStrings[i].value) + L'\0') << "value with terminator";
    }

    const VersionNode& varInfo = root.children[1];
    ASSERT_EQ(keysOf(varInfo), std::vector<std::wstring>{L"Translation"});
    EXPECT_EQ(varInfo.children[0].type, 0) << "binary value";
    // The words 0x0409 and 0x04B0 in little-endian bytes, the same pair the translation query
    // reads.
    EXPECT_EQ(varInfo.children[0].value, (std::vector<unsigned char>{0x09, 0x04, 0xB0, 0x04}));
}

}  // namespace
