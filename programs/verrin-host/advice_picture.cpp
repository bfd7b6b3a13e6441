/*
 * Draws a sphere as two discs, upper and lower half, coloured by how often each cell has been
 * touched, with the suggested next touches marked on top. The picture is a child window of its own
 * class whose Figure hangs from GWLP_USERDATA: addAdvicePicture stores it, showAdvice replaces its
 * advice and invalidates the window, and WM_NCDESTROY deletes it. On WM_PAINT, paint computes the
 * disc pixels in memory, copies them to the device context and then draws frames, marks, legend
 * and text over them with GDI. Pixels hold colours as 0x00RRGGBB, while GDI calls need them
 * converted by gdiColour.
 */
#include "advice_picture.h"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

#include "advice_sphere.h"
#include "plots/coverage_plot.h"
#include "text.h"

namespace verrin::host {

namespace {

constexpr wchar_t pictureClass[] = L"VerrinHostAdviceSphere";
constexpr int discRadius = 80;  // pixels
constexpr COLORREF textGrey = RGB(0x55, 0x55, 0x55);

// Swaps red and blue, since a COLORREF keeps red in its low byte: 0x112233 becomes 0x00332211.
// Colours written straight into the pixel buffer must not go through here.
COLORREF gdiColour(unsigned rgb) { return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff); }

// What the window shows, kept with it.
struct Figure {
    HFONT font = nullptr;  // the window's, not ours to delete
    // While false, advice holds only defaults, and paint shows every cell as open with a "no
    // advice yet" line.
    bool shown = false;
    VerrinAdvice advice{};
};

// The library's cell centres and, for each half, the cell under each pixel
// of a disc: the same for every advice, made once.
struct Raster {
    std::vector<tools::Vec3> centres;
    std::vector<int> upper;
    std::vector<int> lower;
};

// Built on the first paint that has room for the discs and kept for the life of the process.
const Raster& raster() {
    static const Raster r = [] {
        Raster made;
        for (int cell = 0; cell < VERRIN_ADVISOR_CELL_COUNT; ++cell) {
            double d[3] = {0.0, 0.0, 0.0};
            VerrinAdvisorCellDirection(cell, d);
            // The position in centres is the cell number, so cells must be appended in order;
            // fillDisc and cellColour use that number to index the advice's arrays.
            made.centres.push_back(tools::Vec3{d[0], d[1], d[2]});
        }
        made.upper = discCells(tools::Half::upper, discRadius, made.centres);
        made.lower = discCells(tools::Half::lower, discRadius, made.centres);
        return made;
    }();
    return r;
}

// A pen or brush selected into a DC for a scope, deleted after it.
class Selected {
public:
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), old_(SelectObject(dc, object)) {}
    // The old object goes back first because GDI does not delete a pen or brush properly while it
    // is selected. Two of these in one scope unwind in reverse order, so the DC ends as it began.
    ~Selected() {
        SelectObject(dc_, old_);
        DeleteObject(object_);
    }
    // A copy would restore and delete the same object twice.
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HDC dc_;
    HGDIOBJ object_;
    HGDIOBJ old_;
};

// Sets alignment and colour on every call, so nothing carries over from the previous text. With
// TA_CENTER or TA_RIGHT, x is the middle or the right end of the string.
void text(HDC dc, int x, int y, const std::string& s, UINT align = TA_LEFT,
          COLORREF colour = RGB(0, 0, 0)) {
    SetTextAlign(dc, align | TA_TOP);
    SetTextColor(dc, colour);
    const std::wstring w = widen(s);
    TextOutW(dc, x, y, w.c_str(), static_cast<int>(w.size()));
}

int lineHeight(HDC dc) {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    return metrics.tmHeight;
}

// Returns a 0x00RRGGBB value. Touches are tested before reach, so a cell that was touched keeps
// its touched colour even if the advice marks it as out of reach.
unsigned cellColour(const Figure& f, int cell) {
    if (!f.shown || cell < 0 || cell >= VERRIN_ADVISOR_CELL_COUNT) return openCellColour;
    const VerrinAdvice& a = f.advice;
    if (a.covered[cell] >= 2) return touchedMoreColour;
    if (a.covered[cell] == 1) return touchedOnceColour;
    return a.reachable[cell] != 0 ? openCellColour : outOfReachColour;
}

// The cells of one disc, centred at (cx, cy), into the picture's pixels
// (0x00RRGGBB, top-down rows of width).
void fillDisc(std::vector<unsigned>& pixels, int width, int cx, int cy,
              const std::vector<int>& cells, const Figure& f) {
    // The centre pixel plus discRadius on either side: 2 * 80 + 1 = 161, which must match the row
    // length of the tables discCells made for the same radius.
    const int side = 2 * discRadius + 1;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            const int cell = cells[static_cast<std::size_t>(row * side + column)];
            // A negative entry lies outside the disc and keeps the background.
            if (cell < 0) continue;
            const int right = column + 1 < side ? cells[row * side + column + 1] : -1;
            const int below = row + 1 < side ? cells[(row + 1) * side + column] : -1;
            // Comparing only with the right and lower neighbours makes borders one pixel wide;
            // looking at all four would darken both sides. Neighbours outside the disc do not
            // count, as drawPanelFrame draws the rim.
            const bool edge = (right >= 0 && right != cell) || (below >= 0 && below != cell);
            const int x = cx - discRadius + column;
            const int y = cy - discRadius + row;
            // There is no bounds check here; paint calls this only when both discs fit in the
            // buffer.
            pixels[static_cast<std::size_t>(y * width + x)] =
                edge ? cellEdgeColour : cellColour(f, cell);
        }
    }
}

// At 32 bits a pixel the rows need no padding and 0x00RRGGBB is already the DIB's layout, so the
// vector is passed as it is. It must hold width * height entries.
void blit(HDC dc, const std::vector<unsigned>& pixels, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
}

struct Disc {
    int cx;
    int cy;
    // Maps unit-disc coordinates to pixels. Window y grows downwards, so p.y is subtracted: (0.5,
    // 0.25) lands 40 pixels right of the centre and 20 above it.
    POINT at(const tools::DiscPoint& p) const {
        return POINT{cx + static_cast<int>(std::lround(discRadius * p.x)),
                     cy - static_cast<int>(std::lround(discRadius * p.y))};
    }
};

void drawDot(HDC dc, POINT p, int r, COLORREF fill, COLORREF edge) {
    Selected brush(dc, CreateSolidBrush(fill));
    Selected pen(dc, CreatePen(PS_SOLID, 1, edge));
    // Ellipse leaves out the right and bottom edges of its box, hence the + 1: r = 5 gives a dot
    // 11 pixels across, centred on p.
    Ellipse(dc, p.x - r, p.y - r, p.x + r + 1, p.y + r + 1);
}

void drawRing(HDC dc, POINT p, int r, COLORREF colour, int width) {
    Selected pen(dc, CreatePen(PS_SOLID, width, colour));
    // The hollow brush leaves the cells inside the ring visible. It is a stock object, so it is
    // selected by hand rather than through Selected, which would delete it.
    HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, p.x - r, p.y - r, p.x + r + 1, p.y + r + 1);
    SelectObject(dc, old);
}

void drawSquare(HDC dc, int x, int y, int size, unsigned fill) {
    Selected brush(dc, CreateSolidBrush(gdiColour(fill)));
    Selected pen(dc, CreatePen(PS_SOLID, 1, gdiColour(cellEdgeColour)));
    Rectangle(dc, x, y, x + size, y + size);
}

void drawPanelFrame(HDC dc, const Disc& disc, tools::Half half, int line) {
    const bool upper = half == tools::Half::upper;
    {
        Selected pen(dc, CreatePen(PS_SOLID, 1, RGB(0x60, 0x60, 0x60)));
        HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
        // One pixel larger than the disc all round, so the outline does not cover any cells.
        Ellipse(dc, disc.cx - discRadius - 1, disc.cy - discRadius - 1, disc.cx + discRadius + 2,
                disc.cy + discRadius + 2);
        SelectObject(dc, old);
    }
    text(dc, disc.cx, disc.cy - discRadius - 2 * line - 4,
         upper ? "Upper half, seen from above" : "Lower half, seen from below", TA_CENTER);
    text(dc, disc.cx, disc.cy - discRadius - line - 1, "+Y back", TA_CENTER, textGrey);
    // The lower half is seen from below, so +X is at its left edge while +Y stays at the top of
    // both discs.
    const int xEnd = upper ? disc.cx + discRadius + 3 : disc.cx - discRadius - 3;
    text(dc, xEnd, disc.cy - line / 2, "+X", upper ? TA_LEFT : TA_RIGHT, textGrey);
    text(dc, disc.cx, disc.cy + discRadius + 2, upper ? "+Z top at the centre" : "-Z bottom",
         TA_CENTER, textGrey);
}

void drawSuggestions(HDC dc, const Disc& upper, const Disc& lower, const VerrinAdvice& a) {
    // Limits the count to the size of the suggestions array; a count of zero or less draws
    // nothing.
    const int count = std::min(a.suggestionCount, VERRIN_ADVISOR_MAX_SUGGESTIONS);
    // The others first, so that none hides the next touch.
    for (int i = count - 1; i >= 0; --i) {
        const VerrinTouchSuggestion& s = a.suggestions[i];
        const tools::Vec3 d{s.direction[0], s.direction[1], s.direction[2]};
        // A zero direction has no place on the sphere. Written as a negated test so that a NaN
        // length is skipped too.
        if (!(tools::length(d) > 0.0)) continue;
        const tools::Half half = tools::halfOf(d);
        const POINT p =
            (half == tools::Half::upper ? upper : lower).at(tools::projectOnto(half, d));
        if (i == 0) {
            drawRing(dc, p, 11, gdiColour(nextTouchColour), 2);
            drawDot(dc, p, 6, gdiColour(nextTouchColour), RGB(255, 255, 255));
        } else {
            drawRing(dc, p, 5, gdiColour(otherTouchColour), 2);
        }
    }
}

void drawLegend(HDC dc, int top, int width, int line) {
    struct Item {
        unsigned colour;
        const char* name;
    };
    const Item cells[] = {{touchedOnceColour, "touched once"},
                          {touchedMoreColour, "touched more"},
                          {openCellColour, "not yet touched"},
                          {outOfReachColour, "out of reach"}};
    const int column = width / 4;
    for (int i = 0; i < 4; ++i) {
        const int x = 8 + i * column;
        drawSquare(dc, x, top + 2, line - 3, cells[i].colour);
        text(dc, x + line + 1, top, cells[i].name);
    }
    const int y = top + line + 4;
    // The second row reuses the first row's columns, with its marks drawn a little smaller than on
    // the discs.
    drawDot(dc, POINT{14, y + line / 2}, 5, gdiColour(nextTouchColour), RGB(255, 255, 255));
    text(dc, 8 + line + 1, y, "touch next");
    drawRing(dc, POINT{8 + 2 * column + 6, y + line / 2}, 4, gdiColour(otherTouchColour), 2);
    text(dc, 8 + 2 * column + line + 1, y, "other good touches");
}

// The order matters: the font is selected before the line height is measured, and blit overwrites
// the whole area, so text and marks have to come after it.
void paint(HWND window, HDC dc) {
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right;
    const int height = client.bottom;
    // Stands in when the window has no Figure yet.
    const Figure none;
    const auto* stored = reinterpret_cast<const Figure*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    const Figure& f = stored != nullptr ? *stored : none;

    HGDIOBJ oldFont = SelectObject(
        dc, f.font != nullptr ? static_cast<HGDIOBJ>(f.font) : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    const int line = lineHeight(dc);

    // Leaves room for two heading lines and two captions above the discs. With a line height of 16
    // the discs start at 80, the headings at 4 and 22, and the captions at 44 and 63.
    const int discTop = 4 + 2 * (line + 2) + 2 * line + 8;
    const Disc upper{width / 4, discTop + discRadius};
    const Disc lower{3 * width / 4, discTop + discRadius};
    std::vector<unsigned> pixels(static_cast<std::size_t>(width) * height, 0x00ffffffu);
    // Keeps fillDisc inside the buffer. The right-hand test covers the left disc as well: it first
    // passes at a width of 321, where the upper centre is at 80 and its leftmost column at 0. In a
    // smaller window the cells are left out and the rest is still drawn.
    if (upper.cy + discRadius < height && lower.cx + discRadius < width) {
        fillDisc(pixels, width, upper.cx, upper.cy, raster().upper, f);
        fillDisc(pixels, width, lower.cx, lower.cy, raster().lower, f);
    }
    blit(dc, pixels, width, height);

    text(dc, width / 2, 4, "Where to touch next", TA_CENTER);
    if (!f.shown) {
        text(dc, width / 2, 4 + line + 2, "no advice yet", TA_CENTER, textGrey);
    } else {
        const VerrinAdvice& a = f.advice;
        text(dc, width / 2, 4 + line + 2,
             fmt::format("{} touch{}: {} of {} cells within reach touched, {:.0f}% complete",
                         a.readings, a.readings == 1 ? "" : "es", a.coveredCells, a.reachableCells,
                         a.completion),
             TA_CENTER, textGrey);
    }
    drawPanelFrame(dc, upper, tools::Half::upper, line);
    drawPanelFrame(dc, lower, tools::Half::lower, line);
    if (f.shown) drawSuggestions(dc, upper, lower, f.advice);
    drawLegend(dc, upper.cy + discRadius + line + 8, width - 16, line);
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK pictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(window, &ps);
            // Drawn off the screen first, so that a repaint does not flicker.
            RECT client{};
            GetClientRect(window, &client);
            HDC memory = CreateCompatibleDC(dc);
            // Made from the window's DC, because a new memory DC holds a monochrome bitmap and
            // would give a monochrome one.
            HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
            HGDIOBJ old = SelectObject(memory, bitmap);
            paint(window, memory);
            BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
            // The bitmap has to be out of the DC before it can be deleted.
            SelectObject(memory, old);
            DeleteObject(bitmap);
            DeleteDC(memory);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            // Claims the background as erased, since WM_PAINT covers the whole client area;
            // erasing first would bring the flicker back.
            return 1;
        case WM_SETFONT: {
            auto* f = reinterpret_cast<Figure*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (f != nullptr) f->font = reinterpret_cast<HFONT>(wParam);
            // The low word of lParam is the sender's request for an immediate redraw.
            if (LOWORD(lParam) != 0) InvalidateRect(window, nullptr, FALSE);
            return 0;
        }
        case WM_NCDESTROY:
            // The last message a window gets, so nothing can use the Figure afterwards; deleting
            // null is harmless if none was stored.
            delete reinterpret_cast<Figure*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// Returns null if the class cannot be registered or the window cannot be created. The class is
// registered once, and a failure is remembered for later calls. The font must outlive the picture,
// which keeps only the handle.
HWND addAdvicePicture(HWND parent, int id, int x, int y, HFONT font) {
    static const ATOM registered = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof(c);
        c.lpfnWndProc = pictureProc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.lpszClassName = pictureClass;
        return RegisterClassExW(&c);
    }();
    if (registered == 0) return nullptr;
    // The border is outside the picture's pixels.
    RECT frame{0, 0, advicePictureWidth, advicePictureHeight};
    AdjustWindowRectEx(&frame, WS_CHILD, FALSE, WS_EX_CLIENTEDGE);
    HWND picture = CreateWindowExW(WS_EX_CLIENTEDGE, pictureClass, L"", WS_CHILD | WS_VISIBLE, x, y,
                                   frame.right - frame.left, frame.bottom - frame.top, parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   GetModuleHandleW(nullptr), nullptr);
    if (picture != nullptr) {
        // The Figure must be in place before WM_SETFONT is sent, or the font would be dropped.
        // Messages sent during CreateWindowExW find a null pointer, which pictureProc allows for.
        SetWindowLongPtrW(picture, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Figure));
        SendMessageW(picture, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    return picture;
}

// Copies the advice, so the caller's need not outlive the call; null returns the picture to its
// "no advice yet" state.
void showAdvice(HWND picture, const VerrinAdvice* advice) {
    auto* f = reinterpret_cast<Figure*>(GetWindowLongPtrW(picture, GWLP_USERDATA));
    if (f == nullptr) return;
    f->shown = advice != nullptr;
    f->advice = advice != nullptr ? *advice : VerrinAdvice{};
    InvalidateRect(picture, nullptr, FALSE);
}

}  // namespace verrin::host
