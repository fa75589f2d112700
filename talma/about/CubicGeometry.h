#pragma once

// The rotating solids of the About box, as numbers: vectors, faces, solids,
// rotation, projection and shading. Nothing here paints; CubicWin turns the
// draw list of a frame into pixels.

#include <cstdint>
#include <functional>
#include <vector>

namespace talma {

// x is the depth (larger is farther), y runs down the window, z across it.
struct Vector3 {
    float x = 0, y = 0, z = 0;

    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    bool operator==(const Vector3&) const = default;
};

float Dot(const Vector3& a, const Vector3& b);
Vector3 Cross(const Vector3& a, const Vector3& b);
// A zero vector stays zero.
Vector3 Normalized(const Vector3& v);

// Sine and cosine of the last angle, computed anew only when the angle moves
// by more than 0.0003.
class RotationCache {
public:
    void Angle(float a, float& sine, float& cosine);

private:
    bool valid_ = false;
    float angle_ = 0, sin_ = 0, cos_ = 1;
};

void RotateX(Vector3& v, float a, RotationCache& cache);
void RotateY(Vector3& v, float a, RotationCache& cache);
void RotateZ(Vector3& v, float a, RotationCache& cache);

struct Face {
    Vector3 normal;
    Vector3 centre;
    std::vector<Vector3> vertices; // 3 or 4

    // Centre at the midpoint of a and c; normal from (b - a) x (d - a).
    static Face Quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d);
    // Centre at the centroid; normal along the centre, away from the origin.
    static Face Triangle(const Vector3& a, const Vector3& b, const Vector3& c);

    void Rotate(float ax, float ay, float az, RotationCache& cache);
};

struct Solid {
    std::vector<Face> faces;
    void Rotate(float ax, float ay, float az, RotationCache& cache);
};

// The five sets a window picks from.
enum class SolidSet { Cube = 0, FinnedBar = 1, OpenBox = 2, BoxAndBar = 3, StarBall = 4 };
inline constexpr int kSolidSetCount = 5;

Solid MakeCube();
Solid MakeFinnedBar();
Solid MakeOpenBox();
Solid MakeStarBall();
std::vector<Solid> MakeSolidSet(SolidSet set);

struct Point {
    int x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The pixel a vector maps to, for the screen centre (cx, cy).
Point Project(const Vector3& v, float cx, float cy);

// The brush of a face lit from the light point: level 120 plus the nearest
// integer to 130 d when d > 0, else 120; colour (level, level, level / 3).
int FaceLevel(const Face& face, const Vector3& light);
Rgb FaceColour(int level);

// Background band i (0..20): rows from round(i h / 20) to round((i + 1) h / 20).
struct Band {
    int top = 0, bottom = 0;
    Rgb colour;
};
std::vector<Band> BackgroundBands(int height);

// What one frame draws, in order, on top of the background.
struct DrawnFace {
    std::vector<Point> corners;
    Rgb colour;
    bool withNormal = false;
    Point centre;    // the projected centre (for the normal marker)
    Point normalEnd; // the projected centre + normal
};

// Random integers below n, as the class library's generator gives them.
using RandomSource = std::function<int(int n)>;
RandomSource ClockSeededRandom();

// The state of one animation window.
class CubicScene {
public:
    explicit CubicScene(RandomSource random);

    // A new random set of solids (the speeds stay).
    void NewSolids();
    void SetSolids(std::vector<Solid> solids) { solids_ = std::move(solids); }
    const std::vector<Solid>& Solids() const { return solids_; }

    void Resize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    float CentreX() const { return width_ / 2.0f; }
    float CentreY() const { return height_ / 2.0f; }

    bool ShowNormals() const { return showNormals_; }
    void ToggleNormals() { showNormals_ = !showNormals_; }

    const Vector3& Light() const { return light_; }
    const float* Speeds() const { return speeds_; }
    void SetSpeeds(float x, float y, float z);

    // Frame steps, in the order a frame runs them.
    void WanderSpeeds();
    void RotateSolids();
    std::vector<DrawnFace> DrawList() const; // each solid's faces, farthest first
    void MoveLight();

    // A whole frame's state change; returns what to draw over the background.
    std::vector<DrawnFace> Frame();

private:
    RandomSource random_;
    std::vector<Solid> solids_;
    float speeds_[3] = {0, 0, 0};
    int width_ = 0, height_ = 0;
    bool showNormals_ = false;
    Vector3 light_{-10, 10, 0};
    RotationCache cache_;
};

} // namespace talma
