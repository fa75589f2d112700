/*
 * Turns a client size, dialog units and options into the rectangles of the window's children,
 * captions and frames, keeping no state between calls. computeLayout first limits the size,
 * shrinks the units to fit and settles both splitters; the helpers u and v then scale dialog units
 * to pixels for what follows. One of two branches places the panes, and the status frame is built
 * last around children already placed. The small tests at the end take split positions and
 * rectangles of the kind it returns.
 */
#include "Layout.h"

#include <algorithm>

namespace orven {

namespace {

// A 16-bit integer: every step of the layout wraps and truncates as its
// 16-bit arithmetic defines (Layout.h).
struct I {
    std::int16_t v;
    // Construction is implicit, so sums and products are formed in int and then cut to 16 bits:
    // 300 * 300 is 90000, which becomes 24464.
    constexpr I(int x) : v(static_cast<std::int16_t>(x)) {}
    friend constexpr I operator+(I a, I b) { return I(a.v + b.v); }
    friend constexpr I operator-(I a, I b) { return I(a.v - b.v); }
    friend constexpr I operator*(I a, I b) { return I(a.v * b.v); }
    // A zero divisor gives 0 instead of undefined behaviour, for the remainder too.
    friend constexpr I operator/(I a, I b) { return I(b.v == 0 ? 0 : a.v / b.v); }
    friend constexpr I operator%(I a, I b) { return I(b.v == 0 ? 0 : a.v % b.v); }
    friend constexpr bool operator<(I a, I b) { return a.v < b.v; }
    friend constexpr bool operator>(I a, I b) { return a.v > b.v; }
    friend constexpr bool operator<=(I a, I b) { return a.v <= b.v; }
    friend constexpr I operator-(I a) { return I(-a.v); }
};

constexpr I smaller(I a, I b) {
    return b < a ? b : a;
}

LayoutRect rect(I x, I y, I w, I h) {
    return {x.v, y.v, w.v, h.v};
}

} // namespace

LayoutResult computeLayout(const LayoutInput& in) {
    LayoutResult r;
    I bx = std::max(1, in.baseX);
    I by = std::max(1, in.baseY);
    I splitX = in.splitX;
    I splitY = in.splitY;

    // A splitter right of the client area becomes 1, which is positive and therefore does not
    // trigger the default below.
    if (splitX > I(in.clientWidth)) {
        splitX = 1;
    }
    I W = in.clientWidth < 200 ? 200 : in.clientWidth;
    I H = in.clientHeight < 100 ? 100 : in.clientHeight;
    // Below 60 units of width, bx shrinks to W / 60: with W 400 and bx 8, 400 < 480 gives 1600 /
    // 240 = 6. The height follows the same scheme with 25 units.
    if (W < I(60) * bx) {
        bx = (I(4) * W) / 240;
    }
    if (H < I(25) * by) {
        by = (I(8) * H) / 200;
    }
    // Multiplying before dividing keeps fractions of a unit: with bx 6, u(7) is 42 / 4 = 10, where
    // 7 * (6 / 4) would give 7.
    auto u = [&](I n) { return (n * bx) / 4; };
    auto v = [&](I n) { return (n * by) / 8; };

    const I f = in.buttonsOnTop ? v(12) : I(0);
    // With W 800 and bx 8, equal panes split at (800 + 36) / 2 = 418, which makes both lists 300
    // wide; the fixed default is 264.
    if (splitX <= 0) {
        // Equal lists: V - 13bx - u(7) = W - u(33) - V - 2bx, so V = (W + u(18)) / 2.
        splitX = in.equalPanes ? (W + u(18)) / 2 : I(33) * bx;
    }
    if (splitY <= 0) {
        splitY = f + v(83);
    }
    // The split stays between the top of the lists at f + v(31) and the lower edge of the file
    // lists at H + f - v(46).
    if (splitY < f + v(31)) {
        splitY = f + v(31);
    }
    if (splitY > H + f - v(46)) {
        splitY = H + f - v(46);
    }

    r.baseX = bx.v;
    r.baseY = by.v;
    r.splitX = splitX.v;
    r.splitY = splitY.v;
    r.offsetTop = f.v;
    auto& c = r.children;

    // Bottom row and status area: the same in both layouts, except the
    // status width and scroll bar position.
    const I bottomY = in.buttonsOnTop ? I(1) : H - v(11);
    // The remainder of W / 7 is halved to centre the row: W 800 gives seven buttons of 114 and a
    // left margin of 1.
    for (int k = 0; k < 7; ++k) {
        c[child::FirstBottom + k] = rect((W % 7) / 2 + I(k) * (W / 7), bottomY, W / 7, v(10));
    }

    if (!in.alternate) {
        const I V = splitX, S = splitY;
        const I dirH = S - (f + v(31)) - by / 4;
        const I fileH = (H + f - v(46)) - S;
        const I listTop = f + v(31);
        c[child::LocalPath] = rect(u(7), f + v(18), V - I(6) * bx - u(7), by);
        c[child::RemotePath] = rect(V + bx, f + v(18), W - I(2) * bx - (V + bx), by);
        const I localW = V - I(12) * bx - u(7) - bx;
        c[child::LocalDirs] = rect(u(7), listTop, localW, dirH);
        c[child::LocalFiles] = rect(u(7), S, localW, fileH);
        const I remoteW = smaller(W - u(33) - I(2) * bx, W - u(33) - (V + bx) - bx);
        c[child::RemoteDirs] = rect(V + bx, listTop, remoteW, dirH);
        c[child::RemoteFiles] = rect(V + bx, S, remoteW, fileH);

        // Ten controls must fit beside the two lists, so their height is capped at a tenth of the
        // combined list height.
        const I n = smaller(v(14), (dirH + fileH) / 10);
        auto y = [&](int j) -> I {
            if (j < 3) {
                return listTop + I(j) * n;
            }
            // The lower seven start at the default split height unless that would push slot 9 past
            // the lists. The second term then ends slot 9 level with them, v(2) making up for the
            // by / 4 gap that dirH + fileH leaves out.
            return smaller(f + v(83) + I(j - 3) * n,
                           v(2) + I(j) * n + f + v(31) + dirH + fileH - I(10) * n);
        };
        const I localColX = V - I(12) * bx, remoteColX = W - u(33);
        for (int j = 0; j < 10; ++j) {
            c[child::LocalColumn + j] = rect(localColX, y(j), u(27), n);
            c[child::RemoteColumn + j] = rect(remoteColX, y(j), u(27), n);
        }
        c[child::ReceiveButton] = rect(V - I(4) * bx, y(4), u(14), n);
        c[child::SendButton] = rect(V - I(4) * bx, y(6), u(14), n);

        const I radioY = H + f - v(42);
        // The offsets are -75, -25 and 25 units from the centre: W 800 and bx 8 give x 250, 350
        // and 450.
        for (int i = 0; i < 3; ++i) {
            c[child::FirstRadio + i] =
                rect(((I(-75) + I(50) * I(i)) * bx) / 4 + W / 2, radioY, u(39), v(10));
        }
        c[child::SendCount] = rect(u(10), radioY, u(38), by);
        c[child::RecvCount] = rect(W - u(10) - u(38), radioY, u(38), by);
        c[child::Status1] = rect(u(10), H + f - v(30), W - u(27), by);
        c[child::Status2] = rect(u(10), H + f - v(22), W - u(27), by);
        c[child::StatusScroll] = rect(W - I(4) * bx, H + f - v(30), u(10), I(2) * by);

        r.localCaption = {c[child::LocalPath].x, (f + by).v};
        r.remoteCaption = {c[child::RemotePath].x, (f + by).v};
        r.hasPaneFrames = true;
        auto frame = [&](const LayoutRect& label, I colX) {
            const I left = I(label.x) - bx, top = f + by - v(2);
            const I right = colX + u(27) + u(2), bottom = radioY - v(2);
            return rect(left, top, right - left, bottom - top);
        };
        r.localFrame = frame(c[child::LocalPath], localColX);
        r.remoteFrame = frame(c[child::RemotePath], remoteColX);
    } else {
        // The local lists take a fixed 7 * by here and the remote lists absorb the remaining
        // height; neither splitter affects this branch.
        const I localY = f + I(2) * by, localH = I(7) * by;
        const I remoteY = f + v(99), remoteH = H - I(18) * by;
        c[child::LocalDirs] = rect(u(7), localY, I(20) * bx, localH);
        c[child::LocalFiles] = rect(u(91), localY, W - I(24) * bx, localH);
        c[child::RemoteDirs] = rect(u(7), remoteY, I(20) * bx, remoteH);
        c[child::RemoteFiles] = rect(u(91), remoteY, W - I(24) * bx, remoteH);

        const I m = (I(20) * bx + W - I(24) * bx) / 11;
        auto row = [&](int column, int transfer, I pairY, I pairH) {
            const I y = pairY + pairH + 4;
            // Slot 4 holds the transfer button; the ten pane controls go around it.
            for (int s = 0; s < 11; ++s) {
                const int index = s < 4 ? column + s : s == 4 ? transfer : column + s - 1;
                c[index] = rect(u(7) + I(s) * m, y, m, v(10));
            }
        };
        row(child::LocalColumn, child::SendButton, localY, localH);
        row(child::RemoteColumn, child::ReceiveButton, remoteY, remoteH);

        const I labelW = W - u(42) - I(15) * bx;
        c[child::LocalPath] = rect(I(15) * bx, localY - v(12), labelW, by);
        c[child::RemotePath] = rect(I(15) * bx, remoteY - v(12), labelW, by);
        r.localCaption = {u(7).v, (localY - v(10)).v};
        r.remoteCaption = {u(7).v, (remoteY - v(10)).v};
        c[child::SendCount] = rect(W - I(10) * bx, localY - v(12), u(38), by);
        c[child::RecvCount] = rect(W - I(10) * bx, remoteY - v(12), u(38), by);

        c[child::FirstRadio] = rect(W - I(10) * bx, H + f - v(31), u(33), by);
        c[child::FirstRadio + 1] = rect(W - I(10) * bx, H + f - v(31) + by, u(33), by);
        c[child::FirstRadio + 2] = rect(W - I(10) * bx, H + f + 10, u(33), by); // out of sight

        c[child::Status1] = rect(u(10), H + f - v(30), W - u(67), by);
        c[child::Status2] = rect(u(10), H + f - v(22), W - u(67), by);
        c[child::StatusScroll] = rect(W - I(14) * bx, H + f - v(30), u(10), I(2) * by);
        r.hasPaneFrames = false;
    }

    // Both branches must have set these two children by now: the frame leaves 5 pixels at their
    // sides and 2 above and below.
    const LayoutRect& s1 = c[child::Status1];
    const LayoutRect& sb = c[child::StatusScroll];
    const I left = I(s1.x) - 5, top = I(s1.y) - 2;
    const I right = I(sb.x) + I(sb.w) + 5, bottom = I(sb.y) + I(sb.h) + 2;
    r.statusFrame = rect(left, top, right - left, bottom - top);
    return r;
}

// The bounds are open: a split at 264 is caught from x 260 to 265.
bool inVerticalSplitterZone(int x, int splitX) {
    return splitX - 5 < x && x < splitX + 2;
}

bool inHorizontalSplitterZone(int y, int splitY) {
    return splitY - 5 < y && y < splitY + 5;
}

bool strictlyInside(const LayoutRect& r, int x, int y) {
    return r.x < x && x < r.x + r.w && r.y < y && y < r.y + r.h;
}

} // namespace orven
