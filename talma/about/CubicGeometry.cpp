/*
 * Models rotating solids and turns them into a list of flat, shaded polygons for a painter. The
 * builders place faces around the origin, and CubicScene keeps them and turns their stored points
 * in place, so rotation accumulates from frame to frame. Frame varies the speeds, rotates, builds
 * the draw list and then moves the light. The x axis is depth, with smaller x nearer the viewer,
 * while z runs across the picture and y along its height.
 */
#include "CubicGeometry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <numeric>
#include <random>

namespace talma {

float Dot(const Vector3& a, const Vector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3 Normalized(const Vector3& v) {
    const float length = std::sqrt(Dot(v, v));
    // A zero vector has no direction and is returned unchanged, which avoids dividing by zero.
    if (length == 0) {
        return v;
    }
    return v * (1.0f / length);
}

void RotationCache::Angle(float a, float& sine, float& cosine) {
    // Sine and cosine are reused while the angle stays within 0.0003 of the one last computed. The
    // cache holds a single angle, so calls that alternate between clearly different angles
    // recompute each time.
    if (!valid_ || std::fabs(a - angle_) > 0.0003f) {
        valid_ = true;
        angle_ = a;
        sin_ = std::sin(a);
        cos_ = std::cos(a);
    }
    sine = sin_;
    cosine = cos_;
}

void RotateX(Vector3& v, float a, RotationCache& cache) {
    float s, c;
    cache.Angle(a, s, c);
    // Both results are computed before either is stored, since each needs the old y and z.
    const float y = v.y * c - v.z * s;
    const float z = v.y * s + v.z * c;
    v.y = y;
    v.z = z;
}

void RotateY(Vector3& v, float a, RotationCache& cache) {
    float s, c;
    cache.Angle(a, s, c);
    const float x = v.x * c - v.z * s;
    const float z = v.x * s + v.z * c;
    v.x = x;
    v.z = z;
}

void RotateZ(Vector3& v, float a, RotationCache& cache) {
    float s, c;
    cache.Angle(a, s, c);
    const float x = v.x * c - v.y * s;
    const float y = v.x * s + v.y * c;
    v.x = x;
    v.y = y;
}

Face Face::Quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
    Face f;
    f.vertices = {a, b, c, d};
    // The midpoint of the diagonal is the centre only for a parallelogram, which the box faces
    // are.
    f.centre = (a + c) * 0.5f;
    // The direction follows from the corner order: reversing it flips the normal and so the
    // shading.
    f.normal = Normalized(Cross(b - a, d - a));
    return f;
}

Face Face::Triangle(const Vector3& a, const Vector3& b, const Vector3& c) {
    Face f;
    f.vertices = {a, b, c};
    const Vector3 mid = (a + b) * 0.5f;
    // Two thirds of the way from a corner to the middle of the opposite side is the centroid, (a +
    // b + c) / 3.
    f.centre = c + (mid - c) * (2.0f / 3.0f);
    // Taken from the origin through the centre, not from the edges. Corner order thus does not
    // matter, but the solid must surround the origin for the normal to point outwards.
    f.normal = Normalized(f.centre);
    return f;
}

void Face::Rotate(float ax, float ay, float az, RotationCache& cache) {
    // Rotations do not commute, so corners, centre and normal must all turn in this same order to
    // stay consistent.
    auto turn = [&](Vector3& v) {
        RotateX(v, ax, cache);
        RotateY(v, ay, cache);
        RotateZ(v, az, cache);
    };
    for (Vector3& v : vertices) {
        turn(v);
    }
    turn(centre);
    turn(normal);
}

void Solid::Rotate(float ax, float ay, float az, RotationCache& cache) {
    for (Face& f : faces) {
        f.Rotate(ax, ay, az, cache);
    }
}

namespace {

float& axis(Vector3& v, int k) {
    return k == 0 ? v.x : (k == 1 ? v.y : v.z);
}

// The face of a box with half sizes h on axis k at side sign, its corners
// ordered so that the normal points out of the box.
Face boxFace(const Vector3& h, int k, int sign) {
    // The other two axes follow k cyclically, so u cross w points along +k. For k = 0 and sign 1
    // the corners start at (h.x, -h.y, -h.z) and go along y first; for sign -1 the order is
    // reversed and the normal becomes -x.
    const int u = (k + 1) % 3, w = (k + 2) % 3;
    // A copy, because axis() needs a modifiable vector.
    Vector3 half = h;
    Vector3 a;
    axis(a, k) = sign * axis(half, k);
    axis(a, u) = -axis(half, u);
    axis(a, w) = -axis(half, w);
    Vector3 du, dw;
    axis(du, u) = 2 * axis(half, u);
    axis(dw, w) = 2 * axis(half, w);
    if (sign > 0) {
        return Face::Quad(a, a + du, a + du + dw, a + dw);
    }
    return Face::Quad(a, a + dw, a + du + dw, a + du);
}

Solid box(const Vector3& h, bool ends) {
    Solid s;
    for (int k = 0; k < 3; ++k) {
        if (k == 0 && !ends) {
            continue;
        }
        for (int sign : {1, -1}) {
            s.faces.push_back(boxFace(h, k, sign));
        }
    }
    return s;
}

} // namespace

Solid MakeCube() {
    return box({1, 1, 1}, true);
}

Solid MakeOpenBox() {
    // The four sides around the depth axis: a tube one sees through.
    return box({1, 1, 1}, false);
}

Solid MakeFinnedBar() {
    Solid s = box({0.3f, 1, 1}, true);
    // A fin on each long edge, front and back: out to 1.5 across y, 1.9 across z.
    for (int sign : {1, -1}) {
        const float e = float(sign);
        for (float x : {0.3f, -0.3f}) {
            // The pair at x = 0.3 and x = -0.3 leans together and meets at x = 0, making a ridge.
            // For x = 0.3 and e = 1 the centre is (0.2, 1.17, 0), so the normal points up and
            // sideways.
            s.faces.push_back(Face::Triangle({x, e, -1}, {x, e, 1}, {0, 1.5f * e, 0}));
            s.faces.push_back(Face::Triangle({x, -1, e}, {x, 1, e}, {0, 0, 1.9f * e}));
        }
    }
    return s;
}

Solid MakeStarBall() {
    Solid s;
    auto onSphere = [](float theta, float phi) {
        return Vector3{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                       std::cos(theta)} *
               2.0f;
    };
    // Six columns of five triangles on a sphere of radius 2, with angles in radians. Each has its
    // base at theta, one radian wide in phi, and its tip half a radian further on; j = 5 spans
    // theta 2.5 to 3.0.
    for (int p = 0; p <= 5; ++p) {
        const float phi = float(p);
        for (int j = 5; j >= 1; --j) {
            const float theta = 0.5f * float(j);
            s.faces.push_back(Face::Triangle(onSphere(theta + 0.5f, phi),
                                             onSphere(theta, phi - 0.5f),
                                             onSphere(theta, phi + 0.5f)));
        }
    }
    return s;
}

std::vector<Solid> MakeSolidSet(SolidSet set) {
    switch (set) {
    case SolidSet::Cube:
        return {MakeCube()};
    case SolidSet::FinnedBar:
        return {MakeFinnedBar()};
    case SolidSet::OpenBox:
        return {MakeOpenBox()};
    case SolidSet::BoxAndBar:
        return {MakeOpenBox(), MakeFinnedBar()};
    case SolidSet::StarBall:
        return {MakeStarBall()};
    }
    return {};
}

Point Project(const Vector3& v, float cx, float cy) {
    // Scale shrinks with depth: with cx = 100 and z = 1, the point lands at 150 for x = 0, at 152
    // for x = -1 and at 148 for x = 1.
    const float s = (1.0f - 0.04f * v.x) * 0.5f;
    return {int(std::lround(cx + v.z * s * cx)), int(std::lround(cy + v.y * s * cy))};
}

int FaceLevel(const Face& face, const Vector3& light) {
    // Both vectors have unit length, so d is the cosine of the angle to the light. A face turned
    // away stays at 120, d = 0.5 gives 185 and full light gives 250.
    const float d = Dot(face.normal, Normalized(light - face.centre));
    return d > 0 ? 120 + int(std::lround(130.0f * d)) : 120;
}

Rgb FaceColour(int level) {
    return {level, level, level / 3};
}

std::vector<Band> BackgroundBands(int height) {
    std::vector<Band> bands;
    for (int i = 0; i <= 20; ++i) {
        Band b;
        // Each bottom is rounded from the same value as the next top, so bands meet without gaps.
        // For height 100 the first covers 0 to 5, and the last, i = 20, covers 100 to 105, below
        // the area.
        b.top = int(std::lround(double(i) * height / 20.0));
        b.bottom = int(std::lround(double(i + 1) * height / 20.0));
        b.colour = {5 * i + 60, 5 * i + 60, 5 * i + 150};
        bands.push_back(b);
    }
    return bands;
}

RandomSource ClockSeededRandom() {
    // The engine is held by a shared pointer, so copies of the returned function continue one
    // sequence instead of repeating it.
    auto engine = std::make_shared<std::mt19937>(
        static_cast<std::uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    return [engine](int n) {
        return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(*engine);
    };
}

CubicScene::CubicScene(RandomSource random) : random_(std::move(random)) {
    // The draws have a fixed order, which matters for a scripted source: first the solid set, then
    // a size and a sign draw per speed.
    NewSolids();
    for (float& speed : speeds_) {
        // Gives 0.03 to 0.0799 radians per frame, and about four in ten speeds are negated.
        speed = float(random_(500)) / 10000.0f + 0.03f;
        if (random_(10) < 4) {
            speed = -speed;
        }
    }
}

void CubicScene::NewSolids() {
    solids_ = MakeSolidSet(SolidSet(random_(kSolidSetCount)));
}

void CubicScene::Resize(int width, int height) {
    width_ = width;
    height_ = height;
}

void CubicScene::SetSpeeds(float x, float y, float z) {
    speeds_[0] = x;
    speeds_[1] = y;
    speeds_[2] = z;
}

void CubicScene::WanderSpeeds() {
    for (float& speed : speeds_) {
        // A step between -0.005 and 0.00499, so the walk has almost no drift.
        speed += float(random_(1000)) / 100000.0f - 0.005f;
        if (std::fabs(speed) > 0.1f) {
            speed = 0; // that axis rests until the walk moves it again
        }
    }
}

void CubicScene::RotateSolids() {
    for (Solid& s : solids_) {
        s.Rotate(speeds_[0], speeds_[1], speeds_[2], cache_);
    }
}

std::vector<DrawnFace> CubicScene::DrawList() const {
    std::vector<DrawnFace> out;
    const float cx = CentreX(), cy = CentreY();
    for (const Solid& s : solids_) {
        // Sorting indices leaves the faces where they are, as this method is const.
        std::vector<std::size_t> order(s.faces.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            // Farthest first, so nearer faces are painted over those behind them. Sorting is done
            // within one solid; a later solid comes wholly after an earlier one.
            return s.faces[a].centre.x > s.faces[b].centre.x;
        });
        for (std::size_t i : order) {
            const Face& f = s.faces[i];
            DrawnFace d;
            for (const Vector3& v : f.vertices) {
                d.corners.push_back(Project(v, cx, cy));
            }
            d.colour = FaceColour(FaceLevel(f, light_));
            d.withNormal = showNormals_;
            d.centre = Project(f.centre, cx, cy);
            d.normalEnd = Project(f.centre + f.normal, cx, cy);
            out.push_back(std::move(d));
        }
    }
    return out;
}

void CubicScene::MoveLight() {
    // About 716 frames for a full turn about z; the tilt about y is ten times slower.
    RotateZ(light_, 1.0f / 114.0f, cache_);
    RotateY(light_, 1.0f / 1140.0f, cache_);
}

std::vector<DrawnFace> CubicScene::Frame() {
    WanderSpeeds();
    RotateSolids();
    // The list is taken before the light moves, so the first frame is lit from the starting
    // position.
    auto list = DrawList();
    MoveLight();
    return list;
}

} // namespace talma
