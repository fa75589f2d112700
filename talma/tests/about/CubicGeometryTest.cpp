/*
 * Pins down the arithmetic behind the About animation: the solids and their normals, rotation,
 * projection, shading, background bands, and the scene that joins them. The free functions are
 * checked against values worked out by hand. The scene is driven by scripted draws, which also fix
 * how many random numbers it asks for, in which order and below which bound. Each scene takes
 * seven draws when built, one for the solids and two for each axis, and three more for each frame,
 * so the list has to be refilled before each step that draws.
 */
#include "about/CubicGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <numbers>

namespace talma {
namespace {

constexpr float kEps = 1e-5f;

void expectNear(const Vector3& a, const Vector3& b, float eps = kEps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

float length(const Vector3& v) {
    return std::sqrt(Dot(v, v));
}

// Answers the scene's random requests from a list; checks the bound asked for.
struct ScriptedRandom {
    struct Draw {
        int bound;
        int value;
    };
    std::deque<Draw> draws;
    RandomSource source() {
        // The lambda keeps a pointer to this object, so the script must outlive the scene and must
        // not move while the scene uses it.
        return [this](int n) {
            EXPECT_FALSE(draws.empty()) << "unexpected draw below " << n;
            // EXPECT_FALSE records the failure but does not leave the function, and front() on an
            // empty deque is undefined, so the empty case needs its own return.
            if (draws.empty()) {
                return 0;
            }
            const Draw d = draws.front();
            draws.pop_front();
            EXPECT_EQ(n, d.bound);
            return d.value;
        };
    }
};

TEST(CubicGeometryTest, QuadsAndTrianglesHaveTheirCentresAndNormals) {
    // The centre is the mean of the corners, y = (0 + 0 + 3 + 3) / 4 = 1.5. The edges (2, 0, 0)
    // and (0, 3, 0) have the cross product (0, 0, 6), which becomes the unit normal (0, 0, 1).
    const Face q = Face::Quad({0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, 0});
    expectNear(q.centre, {1, 1.5f, 0});
    expectNear(q.normal, {0, 0, 1});
    EXPECT_EQ(q.vertices.size(), 4u);
    // Reversed winding turns the normal round.
    expectNear(Face::Quad({0, 0, 0}, {0, 3, 0}, {2, 3, 0}, {2, 0, 0}).normal, {0, 0, -1});

    const Face t = Face::Triangle({3, 0, 0}, {0, 3, 0}, {0, 0, 3});
    expectNear(t.centre, {1, 1, 1});
    const float r = 1 / std::sqrt(3.0f);
    expectNear(t.normal, {r, r, r});
    // A triangle's normal points away from the origin whatever its winding.
    expectNear(Face::Triangle({0, 0, 3}, {0, 3, 0}, {3, 0, 0}).normal, {r, r, r});
    // A triangle round the origin has a zero centre and keeps a zero normal.
    const Face z = Face::Triangle({1, 0, 0}, {-1, 0, 0}, {0, 0, 0});
    // A vector of no length stays zero instead of being divided by its length, so no NaN comes
    // out.
    expectNear(z.normal, {0, 0, 0});
    expectNear(Normalized({0, 0, 0}), {0, 0, 0});
}

TEST(CubicGeometryTest, TheSolidsHaveTheirShapes) {
    const Solid cube = MakeCube();
    ASSERT_EQ(cube.faces.size(), 6u);
    for (const Face& f : cube.faces) {
        EXPECT_NEAR(length(f.centre), 1, kEps);
        // This comparison works only because the centre lies at distance 1 and so is itself the
        // unit vector pointing outwards.
        expectNear(f.normal, f.centre); // outward
        for (const Vector3& v : f.vertices) {
            // A cube corner has three coordinates of 1 or -1, so their absolute values add up to
            // 3.
            EXPECT_NEAR(std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z), 3, kEps);
        }
    }
    const Solid box = MakeOpenBox();
    ASSERT_EQ(box.faces.size(), 4u);
    for (const Face& f : box.faces) {
        EXPECT_NEAR(length(f.centre), 1, kEps);
        expectNear(f.normal, f.centre);
    }

    const Solid bar = MakeFinnedBar();
    float reachY = 0, reachZ = 0;
    int quads = 0;
    for (const Face& f : bar.faces) {
        // The comparison counts as 1 or 0, so this counts the faces with four corners; the bar
        // must have other faces besides these six.
        quads += f.vertices.size() == 4;
        EXPECT_GT(Dot(f.normal, f.centre), 0); // every face faces outwards
        for (const Vector3& v : f.vertices) {
            EXPECT_LE(std::fabs(v.x), 0.3f + kEps);
            reachY = std::max(reachY, std::fabs(v.y));
            reachZ = std::max(reachZ, std::fabs(v.z));
        }
    }
    EXPECT_EQ(quads, 6);
    EXPECT_GT(bar.faces.size(), 6u);
    // The maxima are compared for equality, so the bar has to reach these limits and not merely
    // stay within them.
    EXPECT_NEAR(reachY, 1.5f, kEps);
    EXPECT_NEAR(reachZ, 1.9f, kEps);

    const Solid ball = MakeStarBall();
    ASSERT_EQ(ball.faces.size(), 30u);
    for (const Face& f : ball.faces) {
        ASSERT_EQ(f.vertices.size(), 3u);
        for (const Vector3& v : f.vertices) {
            EXPECT_NEAR(length(v), 2, 1e-5f);
        }
        EXPECT_NEAR(length(f.normal), 1, kEps);
    }
    // The first triangle: phi 0, theta 2.5.
    expectNear(ball.faces[0].vertices[0], Vector3{std::sin(3.0f), 0, std::cos(3.0f)} * 2.0f);
    // The corners are spherical coordinates on a ball of radius 2. The first has theta 3.0 and phi
    // 0, the second theta 2.5 and phi -0.5: each is half a radian away from the triangle's own
    // angles in one of the two.
    expectNear(ball.faces[0].vertices[1],
               Vector3{std::sin(2.5f) * std::cos(-0.5f), std::sin(2.5f) * std::sin(-0.5f),
                       std::cos(2.5f)} *
                   2.0f);

    EXPECT_EQ(MakeSolidSet(SolidSet::BoxAndBar).size(), 2u);
    EXPECT_EQ(MakeSolidSet(SolidSet::BoxAndBar)[0].faces.size(), 4u);
    EXPECT_EQ(MakeSolidSet(SolidSet::BoxAndBar)[1].faces.size(), bar.faces.size());
    for (int s = 0; s < kSolidSetCount; ++s) {
        EXPECT_FALSE(MakeSolidSet(SolidSet(s)).empty()) << s;
    }
}

TEST(CubicGeometryTest, RotationTurnsAboutEachAxisAndCachesTheSine) {
    const float q = std::numbers::pi_v<float> / 2;
    RotationCache cache;
    Vector3 v{0, 1, 0};
    RotateX(v, q, cache);
    expectNear(v, {0, 0, 1});
    v = {1, 0, 0};
    // Y turns x towards +z, against the right-hand rule that the turns about X and Z follow. The
    // expected position of the light further down relies on this direction.
    RotateY(v, q, cache);
    expectNear(v, {0, 0, 1});
    v = {1, 0, 0};
    RotateZ(v, q, cache);
    expectNear(v, {0, 1, 0});

    float s1, c1, s2, c2;
    RotationCache fresh;
    fresh.Angle(0.1f, s1, c1);
    fresh.Angle(0.1002f, s2, c2); // within 0.0003: the old values
    EXPECT_EQ(s2, s1);
    EXPECT_EQ(c2, c1);
    // The distance counts from the angle that was last computed, not last asked for: 0.1004 is
    // 0.0004 from 0.1 and is computed anew, although it is only 0.0002 from 0.1002.
    fresh.Angle(0.1004f, s2, c2);
    EXPECT_FLOAT_EQ(s2, std::sin(0.1004f));

    // A face turns its corners, centre and normal alike.
    Face f = Face::Quad({1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1});
    RotationCache c;
    // The three angles are for x, y and z. A quarter turn about z sends (x, y) to (-y, x), so the
    // corner (1, -1, -1) lands on (1, 1, -1).
    f.Rotate(0, 0, q, c);
    expectNear(f.centre, {0, 1, 0});
    expectNear(f.normal, {0, 1, 0});
    expectNear(f.vertices[0], {1, 1, -1});
}

TEST(CubicGeometryTest, ProjectionShadingAndBands) {
    struct Case {
        Vector3 v;
        Point p;
    };
    // The view is along x: z gives the screen's x and y its y, downwards. One unit measures 20
    // pixels at x = 0, only 12 at x = 10 and 24 at x = -5, so the smaller x is, the nearer the
    // point.
    const Case cases[] = {
        {{0, 0, 0}, {40, 40}},      {{0, 1, 1}, {60, 60}},        {{10, 1, 1}, {52, 52}},
        {{-5, -1, 0.5f}, {52, 16}}, {{0, 0.1f, -0.1f}, {38, 42}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Project(c.v, 40, 40), c.p) << c.v.x << "," << c.v.y << "," << c.v.z;
    }
    // The two numbers are the centre, and each axis scales with its own half: 100 + 100 / 2 = 150
    // and 50 + 50 / 2 = 75.
    EXPECT_EQ(Project({0, 1, 1}, 100, 50), (Point{150, 75}));

    Face f;
    f.centre = {0, 0, 0};
    f.normal = {0, 0, 1};
    // The level is 120 + 130 * d, where d is the cosine between the normal and the direction to
    // the light, and a negative d counts as 0. For d = 0.5 that is 120 + 65 = 185.
    EXPECT_EQ(FaceLevel(f, {0, 0, 5}), 250);               // facing the light
    EXPECT_EQ(FaceLevel(f, {0, 5, 0}), 120);               // edge on
    EXPECT_EQ(FaceLevel(f, {0, 0, -5}), 120);              // turned away
    EXPECT_EQ(FaceLevel(f, {0, std::sqrt(3.0f), 1}), 185); // d = 0.5
    // Blue is a third of the level in whole numbers: 185 / 3 gives 61.
    EXPECT_EQ(FaceColour(185), (Rgb{185, 185, 61}));
    EXPECT_EQ(FaceColour(120), (Rgb{120, 120, 40}));

    const auto bands = BackgroundBands(80);
    // Twenty bands fill the height and one more follows, whose colour is 60 + 20 * 5 = 160 and 150
    // + 20 * 5 = 250.
    ASSERT_EQ(bands.size(), 21u);
    EXPECT_EQ(bands[0].top, 0);
    EXPECT_EQ(bands[0].bottom, 4);
    EXPECT_EQ(bands[0].colour, (Rgb{60, 60, 150}));
    EXPECT_EQ(bands[20].top, 80); // the last band lies below the window
    EXPECT_EQ(bands[20].colour, (Rgb{160, 160, 250}));
    const auto odd = BackgroundBands(30);
    EXPECT_EQ(odd[1].top, 2); // 1.5 rounds up
    // Rounded edges must still meet, or a row between two bands would be left unpainted or painted
    // twice.
    for (std::size_t i = 0; i + 1 < odd.size(); ++i) {
        EXPECT_EQ(odd[i].bottom, odd[i + 1].top);
    }

}

TEST(CubicGeometryTest, SpeedsStartRandomAndWanderWithAStopBeyondATenth) {
    ScriptedRandom r;
    // After the set come a size and a sign for each axis. 200 gives 0.03 + 200 / 10000 = 0.05, and
    // the sign draw 3 makes it negative, whereas 4 and 9 leave the speed positive.
    r.draws = {{5, 3}, {500, 200}, {10, 3}, {500, 0}, {10, 9}, {500, 499}, {10, 4}};
    CubicScene scene(r.source());
    EXPECT_EQ(scene.Solids().size(), 2u); // set 3: box and bar
    EXPECT_NEAR(scene.Speeds()[0], -0.05f, 1e-6f);
    EXPECT_NEAR(scene.Speeds()[1], 0.03f, 1e-6f);
    EXPECT_NEAR(scene.Speeds()[2], 0.0799f, 1e-6f);

    // One draw per axis changes the speed by (draw - 500) / 100000: 999 adds 0.00499, 0 takes away
    // 0.005 and 500 changes nothing.
    r.draws = {{1000, 999}, {1000, 0}, {1000, 500}};
    scene.WanderSpeeds();
    EXPECT_NEAR(scene.Speeds()[0], -0.05f + 0.00499f, 1e-6f);
    EXPECT_NEAR(scene.Speeds()[1], 0.025f, 1e-6f);
    EXPECT_NEAR(scene.Speeds()[2], 0.0799f, 1e-6f);

    // The first two steps lead to 0.10399 and -0.104, both beyond a tenth, so these axes stop dead
    // instead of being held at the limit.
    scene.SetSpeeds(0.099f, -0.099f, 0.05f);
    r.draws = {{1000, 999}, {1000, 0}, {1000, 999}};
    scene.WanderSpeeds();
    EXPECT_EQ(scene.Speeds()[0], 0.0f);
    EXPECT_EQ(scene.Speeds()[1], 0.0f);
    EXPECT_NEAR(scene.Speeds()[2], 0.05499f, 1e-6f);
    // A stopped axis moves again with the walk.
    r.draws = {{1000, 999}, {1000, 500}, {1000, 500}};
    scene.WanderSpeeds();
    EXPECT_NEAR(scene.Speeds()[0], 0.00499f, 1e-6f);

    // New solids take a single draw and leave the speeds alone; a further draw would be reported
    // as unexpected.
    r.draws = {{5, 4}};
    scene.NewSolids();
    ASSERT_EQ(scene.Solids().size(), 1u);
    EXPECT_EQ(scene.Solids()[0].faces.size(), 30u);
    EXPECT_TRUE(r.draws.empty());
}

TEST(CubicGeometryTest, AFrameDrawsFarthestFacesFirstThenMovesTheLight) {
    ScriptedRandom r;
    r.draws = {{5, 0}, {500, 0}, {10, 9}, {500, 0}, {10, 9}, {500, 0}, {10, 9}};
    CubicScene scene(r.source());
    scene.Resize(80, 80);
    Solid pair;
    // The near face is put in first, so the order checked below can only come from sorting. Far
    // faces have to be drawn first for near ones to cover them.
    pair.faces.push_back(Face::Quad({-2, -1, -1}, {-2, -1, 1}, {-2, 1, 1}, {-2, 1, -1}));
    pair.faces.push_back(Face::Quad({2, -1, -1}, {2, 1, -1}, {2, 1, 1}, {2, -1, 1}));
    scene.SetSolids({pair});
    scene.SetSpeeds(0, 0, 0);

    // Each frame lets the speeds wander, so it takes three draws even when nothing turns.
    r.draws = {{1000, 500}, {1000, 500}, {1000, 500}}; // speeds stay 0
    const auto drawn = scene.Frame();
    ASSERT_EQ(drawn.size(), 2u);
    // The far face (x = 2) comes first and is drawn smaller.
    EXPECT_EQ(drawn[0].corners[0], Project({2, -1, -1}, 40, 40));
    EXPECT_EQ(drawn[1].corners[0], Project({-2, -1, -1}, 40, 40));
    EXPECT_LT(drawn[0].corners[2].x - drawn[0].corners[0].x,
              drawn[1].corners[2].x - drawn[1].corners[0].x);
    // Shaded from the light as it was before this frame moved it.
    EXPECT_EQ(drawn[1].colour, FaceColour(FaceLevel(pair.faces[0], {-10, 10, 0})));
    EXPECT_FALSE(drawn[0].withNormal);

    // The light starts at (-10, 10, 0) and turns by a about z, then by b about y. The tolerance is
    // wider here because the coordinates are near 10 and are computed in float.
    const double a = 1.0 / 114, b = 1.0 / 1140;
    const double x1 = -10 * std::cos(a) - 10 * std::sin(a);
    const double y1 = -10 * std::sin(a) + 10 * std::cos(a);
    expectNear(scene.Light(), {float(x1 * std::cos(b)), float(y1), float(x1 * std::sin(b))}, 1e-4f);

    scene.ToggleNormals();
    r.draws = {{1000, 500}, {1000, 500}, {1000, 500}};
    const auto marked = scene.Frame();
    EXPECT_TRUE(marked[0].withNormal);
    EXPECT_EQ(marked[0].centre, Project({2, 0, 0}, 40, 40));
    // The mark runs from the centre to the centre plus the unit normal: 2 + 1 = 3 along x.
    EXPECT_EQ(marked[0].normalEnd, Project({3, 0, 0}, 40, 40));
}

TEST(CubicGeometryTest, SolidsTurnByTheThreeSpeedsEachFrame) {
    ScriptedRandom r;
    r.draws = {{5, 0}, {500, 0}, {10, 9}, {500, 0}, {10, 9}, {500, 0}, {10, 9}};
    CubicScene scene(r.source());
    // Replaces the random starting speeds, so that the turn about x alone can be worked out
    // separately.
    scene.SetSpeeds(0.05f, 0, 0);
    r.draws = {{1000, 500}, {1000, 500}, {1000, 500}};
    const Vector3 before = scene.Solids()[0].faces[2].centre; // the y = +1 face
    scene.Frame();
    Vector3 expected = before;
    RotationCache c;
    RotateX(expected, 0.05f, c);
    expectNear(scene.Solids()[0].faces[2].centre, expected);
    EXPECT_NE(scene.Solids()[0].faces[2].centre, before);
}

} // namespace
} // namespace talma
