/*
 * Draws a figure of touch directions in a child window that owns its own copy of the data.
 * addCoveragePicture must run first: it registers the window class, widens the dialog and hangs an
 * empty Figure on the new child window. showCoverage later finds that child by its control ID,
 * overwrites the Figure and asks for a repaint. The window procedure then paints the stored Figure
 * through an off-screen bitmap, with sizes worked out afresh from the client area and the dialog's
 * font. The Figure lives until the child window is destroyed.
 */
#include "coverage_picture.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "text.h"

namespace verrin::host {

namespace {

constexpr wchar_t pictureClass[] = L"VerrinHostCoverage";
constexpr int pictureWidth = 300;  // pixels
constexpr int margin = 8;

// What the window shows, kept with it.
struct Figure {
    // While this is false, paint writes "no calibration yet" and leaves out the figures that would
    // otherwise stand under the title.
    bool calibrated = false;
    tools::TouchCoverage coverage;
    // Derived from coverage by showCoverage, so the two must be replaced together; painting only
    // reads it.
    tools::ConeDrawing cone;
};

COLORREF colourRef(const tools::Colour& c) { return RGB(c.red, c.green, c.blue); }

// The shading of the untouched cone: GDI has no transparency, so a light
// grey under everything else.
constexpr COLORREF coneShade = RGB(0xe2, 0xe2, 0xe2);
constexpr COLORREF discGround = RGB(0xfa, 0xfa, 0xfa);
constexpr COLORREF gridGrey = RGB(0xc8, 0xc8, 0xc8);
constexpr COLORREF textGrey = RGB(0x55, 0x55, 0x55);

// A pen or brush selected into a DC for a scope, deleted after it.
class Selected {
public:
    // Takes ownership of the object, so hand it a newly created pen or brush. What was selected
    // before is remembered for the destructor.
    Selected(HDC dc, HGDIOBJ object) : dc_(dc), object_(object), old_(SelectObject(dc, object)) {}
    ~Selected() {
        // The old object goes back first, because GDI does not delete a pen or brush that is still
        // selected into a DC.
        SelectObject(dc_, old_);
        DeleteObject(object_);
    }
    // A copy would restore and delete the same GDI object a second time.
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    HDC dc_;
    HGDIOBJ object_;
    HGDIOBJ old_;
};

// Here y is the top of the line and align sets only the horizontal anchor. Alignment and colour
// stay set in the DC, so every call sets both and no caller depends on the one before.
void text(HDC dc, int x, int y, const std::string& s, UINT align = TA_LEFT,
          COLORREF colour = RGB(0, 0, 0)) {
    SetTextAlign(dc, align | TA_TOP);
    SetTextColor(dc, colour);
    const std::wstring w = widen(s);
    TextOutW(dc, x, y, w.c_str(), static_cast<int>(w.size()));
}

// Measures the font selected at the time of the call, so the font must be in the DC before this is
// asked.
int lineHeight(HDC dc) {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    return metrics.tmHeight;
}

// A panel's disc on the window: centre and radius in pixels.
struct Disc {
    int cx;
    int cy;
    int r;
    POINT at(const tools::DiscPoint& p) const {
        // Window y grows downward while the disc's y grows upward, hence the minus. With r = 100,
        // the point (0.5, 0.25) lands 50 pixels right of the centre and 25 above it.
        return POINT{cx + static_cast<int>(std::lround(r * p.x)),
                     cy - static_cast<int>(std::lround(r * p.y))};
    }
};

std::vector<POINT> pointsOf(const Disc& disc, const std::vector<tools::DiscPoint>& line) {
    std::vector<POINT> points;
    points.reserve(line.size());
    for (const tools::DiscPoint& p : line) points.push_back(disc.at(p));
    return points;
}

void drawDot(HDC dc, POINT p, int r, COLORREF fill, COLORREF edge) {
    Selected brush(dc, CreateSolidBrush(fill));
    Selected pen(dc, CreatePen(PS_SOLID, 1, edge));
    // Ellipse leaves out the right and bottom edges of its box, so the extra 1 keeps the dot
    // centred: r = 3 covers p.x - 3 to p.x + 3, seven pixels.
    Ellipse(dc, p.x - r, p.y - r, p.x + r + 1, p.y + r + 1);
}

void drawRing(HDC dc, POINT p, int r, COLORREF colour, int width) {
    Selected pen(dc, CreatePen(PS_SOLID, width, colour));
    // The hollow brush leaves whatever lies inside the ring visible. It is a stock object, so it
    // is swapped by hand and not given to Selected, which deletes what it holds.
    HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Ellipse(dc, p.x - r, p.y - r, p.x + r + 1, p.y + r + 1);
    SelectObject(dc, old);
}

void drawCross(HDC dc, POINT p, int size, COLORREF colour) {
    Selected pen(dc, CreatePen(PS_SOLID, 2, colour));
    MoveToEx(dc, p.x - size, p.y - size, nullptr);
    // LineTo does not draw its end point, so each stroke aims one pixel further to come out
    // symmetrical about p.
    LineTo(dc, p.x + size + 1, p.y + size + 1);
    MoveToEx(dc, p.x - size, p.y + size, nullptr);
    LineTo(dc, p.x + size + 1, p.y - size - 1);
}

void drawDiamond(HDC dc, POINT p, int r, COLORREF colour) {
    Selected brush(dc, CreateSolidBrush(colour));
    Selected pen(dc, CreatePen(PS_SOLID, 1, colour));
    const POINT corners[4] = {{p.x, p.y - r}, {p.x + r, p.y}, {p.x, p.y + r}, {p.x - r, p.y}};
    // Polygon joins the last corner to the first by itself.
    Polygon(dc, corners, 4);
}

// Paints one half from back to front: ground, cone shade, grid, labels, cone outline, axis cross,
// diamonds, then touches. Later items cover earlier ones, so a change of order changes what can be
// hidden.
void drawPanel(HDC dc, const Disc& disc, tools::Half half, const Figure& f, int line) {
    const bool upper = half == tools::Half::upper;
    int count = 0;
    for (const tools::CoverageTouch& t : f.coverage.touches) {
        // The same halfOf test selects the dots drawn below, so the number in the title agrees
        // with the dots on the disc.
        count += tools::halfOf(t.direction) == half ? 1 : 0;
    }
    // The title sits two text lines above the disc, which leaves the line between them for the
    // "+Y" label.
    text(dc, disc.cx, disc.cy - disc.r - 2 * line - 4,
         fmt::format("{} half, seen from {}: {} touch{}", upper ? "Upper" : "Lower",
                     upper ? "above" : "below", count, count == 1 ? "" : "es"),
         TA_CENTER);
    {
        Selected brush(dc, CreateSolidBrush(discGround));
        Selected pen(dc, CreatePen(PS_SOLID, 1, RGB(0x88, 0x88, 0x88)));
        Ellipse(dc, disc.cx - disc.r, disc.cy - disc.r, disc.cx + disc.r + 1, disc.cy + disc.r + 1);
    }
    const tools::ConePanel& cone = upper ? f.cone.upper : f.cone.lower;
    if (!cone.fill.empty()) {
        // PolyPolygon wants the corners of all rings in one array and the length of each ring in
        // another, so the rings are joined end to end here.
        std::vector<POINT> points;
        std::vector<INT> counts;
        for (const auto& ring : cone.fill) {
            const std::vector<POINT> p = pointsOf(disc, ring);
            points.insert(points.end(), p.begin(), p.end());
            counts.push_back(static_cast<INT>(p.size()));
        }
        Selected brush(dc, CreateSolidBrush(coneShade));
        // Without the null pen, the shade would get a solid border beneath the dotted outline
        // drawn later.
        Selected pen(dc, CreatePen(PS_NULL, 0, 0));
        // With the alternate rule, a ring inside another is left unfilled as a hole. All rings
        // have to go into one call for this to work.
        SetPolyFillMode(dc, ALTERNATE);
        PolyPolygon(dc, points.data(), counts.data(), static_cast<int>(counts.size()));
    }
    {
        // Rings of elevation and the two axes.
        Selected pen(dc, CreatePen(PS_SOLID, 1, gridGrey));
        // A filled ellipse would paint over the cone shade and over the rings drawn before it.
        HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
        for (double e : tools::elevationRings) {
            const int r = static_cast<int>(std::lround(disc.r * tools::elevationRingRadius(e)));
            Ellipse(dc, disc.cx - r, disc.cy - r, disc.cx + r + 1, disc.cy + r + 1);
        }
        SelectObject(dc, old);
        MoveToEx(dc, disc.cx - disc.r, disc.cy, nullptr);
        LineTo(dc, disc.cx + disc.r + 1, disc.cy);
        MoveToEx(dc, disc.cx, disc.cy - disc.r, nullptr);
        LineTo(dc, disc.cx, disc.cy + disc.r + 1);
    }
    // Seen from below, +X points to the left, so the lower panel has its label on that side,
    // right-aligned to end just before the disc.
    const int xEnd = upper ? disc.cx + disc.r + 3 : disc.cx - disc.r - 3;
    text(dc, xEnd, disc.cy - line / 2, "+X", upper ? TA_LEFT : TA_RIGHT);
    text(dc, disc.cx, disc.cy - disc.r - line - 1, "+Y", TA_CENTER);
    text(dc, disc.cx + 3, disc.cy + 1, upper ? "+Z top" : "-Z bottom", TA_LEFT, textGrey);

    if (!cone.outline.empty()) {
        Selected pen(dc, CreatePen(PS_DOT, 1, colourRef(tools::coneColour)));
        // In opaque mode the gaps of a dotted pen are filled with the background colour instead of
        // showing what lies under them.
        SetBkMode(dc, TRANSPARENT);
        for (const auto& outline : cone.outline) {
            const std::vector<POINT> p = pointsOf(disc, outline);
            Polyline(dc, p.data(), static_cast<int>(p.size()));
        }
    }
    if (f.coverage.emptyConeAxis && tools::halfOf(*f.coverage.emptyConeAxis) == half) {
        drawCross(dc, disc.at(tools::projectOnto(half, *f.coverage.emptyConeAxis)), 4,
                  colourRef(tools::coneColour));
    }
    // Both ends of the axis along which the offset is known worst, under
    // the touches.
    if (f.coverage.worst) {
        const tools::Vec3 d = f.coverage.worst->direction;
        // The axis has no sign, so both d and -d are tried, and each end is drawn only on the
        // panel whose half contains it.
        for (const tools::Vec3& end : {d, -1.0 * d}) {
            if (tools::halfOf(end) != half) continue;
            drawDiamond(dc, disc.at(tools::projectOnto(half, end)), 6,
                        colourRef(tools::worstDirectionColour));
        }
    }
    // The touches, the outliers last so that none hides them.
    for (int pass = 0; pass < 2; ++pass) {
        for (const tools::CoverageTouch& t : f.coverage.touches) {
            // Pass 0 skips the outliers and pass 1 skips everything else, so each touch of this
            // half is drawn once.
            if (tools::halfOf(t.direction) != half || t.outlier != (pass == 1)) continue;
            const POINT p = disc.at(tools::projectOnto(half, t.direction));
            drawDot(dc, p, 3, colourRef(tools::touchGroupColour(t.group)), RGB(255, 255, 255));
            if (t.outlier) {
                drawRing(dc, p, 7, colourRef(tools::outlierColour), 2);
                // Readings are counted from 0 inside and from 1 for the user: reading 0 is
                // labelled "1". The offset of 9 pixels clears the ring of radius 7.
                text(dc, p.x + 9, p.y - line, std::to_string(t.reading + 1), TA_LEFT,
                     colourRef(tools::outlierColour));
            }
        }
    }
}

// Works downward from y, one step per row. The rows used here must match the count in paint's
// legendHeight, or the legend runs off the window or leaves a gap.
void drawLegend(HDC dc, int x, int y, int width, const Figure& f, int line) {
    const int step = line + 2;
    if (f.coverage.groupsKnown) {
        for (int g = 1; g <= 6; ++g) {
            // The six groups fill three rows of two, left to right: g = 4 gives column 1, row 1,
            // the right-hand place of the second row.
            const int column = (g - 1) % 2;
            const int row = (g - 1) / 2;
            const int gx = x + column * (width / 2);
            const int gy = y + row * step;
            drawDot(dc, POINT{gx + 5, gy + line / 2}, 4, colourRef(tools::touchGroupColour(g)),
                    colourRef(tools::touchGroupColour(g)));
            text(dc, gx + 14, gy, tools::touchGroupName(g));
        }
        y += 3 * step;
    } else {
        const COLORREF one = colourRef(tools::touchGroupColour(tools::unknownTouchGroup));
        drawDot(dc, POINT{x + 5, y + line / 2}, 4, one, one);
        text(dc, x + 14, y, "a touch (groups not known for a file:");
        text(dc, x + 14, y + step, "one colour)");
        y += 2 * step;
    }
    drawRing(dc, POINT{x + 5, y + line / 2}, 5, colourRef(tools::outlierColour), 2);
    text(dc, x + 14, y, "outlier, numbered: take it again");
    y += step;
    {
        // Same shade and dotted edge as the cone on the panels, so the key can be matched by eye.
        Selected brush(dc, CreateSolidBrush(coneShade));
        Selected pen(dc, CreatePen(PS_DOT, 1, colourRef(tools::coneColour)));
        Rectangle(dc, x, y + 2, x + 11, y + line - 1);
    }
    text(dc, x + 14, y, "widest untouched cone,");
    drawCross(dc, POINT{x + 14 + 128, y + line / 2}, 3, colourRef(tools::coneColour));
    text(dc, x + 14 + 136, y, "its axis");
    if (f.coverage.worst) {
        y += step;
        drawDiamond(dc, POINT{x + 5, y + line / 2}, 5, colourRef(tools::worstDirectionColour));
        text(dc, x + 14, y,
             fmt::format("offset known worst: U {:.4f} (k = 2)", f.coverage.worst->expanded));
    }
}

// Fills the whole client area of the DC it is given, here the off-screen one. It copes with a
// window that has no Figure yet.
void paint(HWND window, HDC dc) {
    RECT client{};
    GetClientRect(window, &client);
    // Needed because WM_ERASEBKGND is answered without erasing, and a new bitmap has no defined
    // contents.
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const Figure* f = reinterpret_cast<const Figure*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The font belongs to the dialog, so it is only borrowed: selected here, swapped out at the
    // end and not deleted.
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(GetParent(window), WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    const int line = lineHeight(dc);
    const int width = client.right - client.left;

    text(dc, width / 2, 4, "Where the touches are", TA_CENTER);
    // Before a run: the empty discs and the legend, so that the dialog keeps
    // its look.
    const Figure none;
    // Both arms are const Figure objects, so the reference binds to one of them and the touches
    // are not copied.
    const Figure& shown = f != nullptr ? *f : none;
    const tools::TouchCoverage& c = shown.coverage;
    if (!shown.calibrated) {
        text(dc, width / 2, 4 + line + 2, "no calibration yet", TA_CENTER, textGrey);
    } else {
        text(dc, width / 2, 4 + line + 2,
             fmt::format("{} at the {}", c.touches.size(),
                         c.atOptimum ? "check's optimum" : "library's answer"),
             TA_CENTER, textGrey);
        text(dc, width / 2, 4 + 2 * (line + 2),
             std::isfinite(c.emptyCone)
                 ? fmt::format("widest untouched cone {:.0f} degrees", c.emptyCone)
                 : std::string("widest untouched cone not known"),
             TA_CENTER, textGrey);
    }

    // Rows of the legend: three for known groups or two for unknown ones, then outlier and cone,
    // then one more if there is a worst direction. With a line of 13 pixels and all six rows, that
    // is 6 * 15 + 6 = 96.
    const int legendHeight = ((c.groupsKnown ? 5 : 4) + (c.worst ? 1 : 0)) * (line + 2) + 6;
    const int top = 4 + 3 * (line + 2) + 4;
    const int bottom = client.bottom - legendHeight;
    // Two discs above each other, each under its title line.
    const int slot = (bottom - top) / 2;
    const int r = std::max(10, std::min((width - 2 * 30) / 2, (slot - 2 * line - 12) / 2));
    const Disc upper{width / 2, top + 2 * line + 6 + r, r};
    const Disc lower{width / 2, top + slot + 2 * line + 6 + r, r};
    drawPanel(dc, upper, tools::Half::upper, shown, line);
    drawPanel(dc, lower, tools::Half::lower, shown, line);
    drawLegend(dc, margin, bottom + 4, width - 2 * margin, shown, line);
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
            // Made from the window's DC, not from the memory DC: a new memory DC holds a
            // monochrome bitmap, and a bitmap compatible with it would lose the colours.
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
            // Claims that the background is erased, which prevents a white flash; paint covers the
            // whole area itself.
            return 1;
        // The last message a window receives, so nothing can paint from the Figure after it is
        // freed here.
        case WM_NCDESTROY:
            delete reinterpret_cast<Figure*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// If the class cannot be registered, the dialog is left as it was, without a picture. The static
// result is kept, so registration is tried once per process.
void addCoveragePicture(HWND dialog) {
    static const ATOM registered = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof(c);
        c.lpfnWndProc = pictureProc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.lpszClassName = pictureClass;
        return RegisterClassExW(&c);
    }();
    if (registered == 0) return;
    RECT window{};
    GetWindowRect(dialog, &window);
    RECT client{};
    // Read before the dialog is widened: client.right is then the old right edge, which becomes
    // the left edge of the picture.
    GetClientRect(dialog, &client);
    // The outer width grows by 300 + 8 pixels, the picture and the margin to its right.
    SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left + pictureWidth + margin,
                 window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER);
    HWND picture =
        CreateWindowExW(WS_EX_CLIENTEDGE, pictureClass, L"", WS_CHILD | WS_VISIBLE, client.right,
                        margin, pictureWidth, client.bottom - 2 * margin, dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(coveragePictureId)),
                        GetModuleHandleW(nullptr), nullptr);
    if (picture != nullptr) {
        // Attached only after creation, so messages sent while the window is being created find a
        // null pointer.
        SetWindowLongPtrW(picture, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Figure));
    }
}

// Copies the data, so the caller's object need not outlive the call. A null pointer resets the
// figure to its empty look, and a dialog without the picture is ignored.
void showCoverage(HWND dialog, const tools::TouchCoverage* coverage) {
    HWND picture = GetDlgItem(dialog, coveragePictureId);
    if (picture == nullptr) return;
    auto* f = reinterpret_cast<Figure*>(GetWindowLongPtrW(picture, GWLP_USERDATA));
    if (f == nullptr) return;
    f->calibrated = coverage != nullptr;
    f->coverage = coverage != nullptr ? *coverage : tools::TouchCoverage{};
    f->cone = tools::emptyConeDrawing(f->coverage);
    // Only marks the window for a later WM_PAINT; no erase is asked for, as the repaint covers
    // everything.
    InvalidateRect(picture, nullptr, FALSE);
}

}  // namespace verrin::host
