// The widest empty cone's search against testing every lattice point against
// every direction, on direction sets that stress the tree: random, clustered,
// one-sided, on a circle, repeated and nearly empty.
#include "check/empty_cone.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Eigen::Vector3d;
using verrin::check::coneLattice;
using verrin::check::largestEmptyCone;

constexpr double degreesPerRadian = 57.29577951308232;

// The search the tree replaces: every lattice point against every direction.
double bruteForceCone(const std::vector<Vector3d>& directions) {
    // Cosine falls as the angle grows, so the smallest of the nearest cosines is the widest cone.
    // It starts at 1, an angle of zero, so that the first lattice point can only lower it.
    double worstNearest = 1.0;
    for (const Vector3d& q : coneLattice()) {
        // -1 is the cosine of 180 degrees. With no directions each lattice point keeps it, and the
        // result is 180.
        double nearest = -1.0;
        for (const Vector3d& u : directions) nearest = std::max(nearest, q.dot(u));
        worstNearest = std::min(worstNearest, nearest);
    }
    // Rounding can carry the dot product of two unit vectors just past 1, where acos gives NaN,
    // hence the clamp. Only the final cosine is turned into an angle, since comparing cosines
    // orders the angles as well.
    return std::acos(std::clamp(worstNearest, -1.0, 1.0)) * degreesPerRadian;
}

// Three independent normal components have no preferred direction, so their normalised vector is
// uniform on the sphere. Components drawn uniformly from a cube would crowd towards its corners.
Vector3d randomDirection(std::mt19937& random) {
    std::normal_distribution<double> normal;
    Vector3d v;
    // A vector this short is drawn again: normalising it would divide by nearly nothing, or by
    // zero.
    do {
        v = Vector3d(normal(random), normal(random), normal(random));
    } while (v.norm() < 1e-6);
    return v.normalized();
}

// A direction within `spread` radians of `axis`.
Vector3d near(const Vector3d& axis, double spread, std::mt19937& random) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // For a spread below 1 the shifted axis cannot reach zero length, so it can be normalised. The
    // families use 0.01 and 0.2.
    return (axis + spread * uniform(random) * randomDirection(random)).normalized();
}

using Maker = std::function<std::vector<Vector3d>(int, std::mt19937&)>;

// One kind of direction set. The test calls make once for each count and seed, and make returns
// exactly that many unit vectors, drawing its randomness only from the generator it is handed.
struct Family {
    std::string name;
    std::vector<int> counts;
    Maker make;
};

const std::vector<Family>& families() {
    static const std::vector<Family> all = {
        {"uniform",
         {1, 2, 3, 4, 9, 60, 500, 2000},
         [](int n, std::mt19937& random) {
             std::vector<Vector3d> d;
             for (int i = 0; i < n; ++i) d.push_back(randomDirection(random));
             return d;
         }},
        {"one tight cluster",
         {3, 20, 500},
         [](int n, std::mt19937& random) {
             const Vector3d axis = randomDirection(random);
             std::vector<Vector3d> d;
             for (int i = 0; i < n; ++i) d.push_back(near(axis, 0.01, random));
             return d;
         }},
        {"a few clusters",
         {6, 60, 500},
         [](int n, std::mt19937& random) {
             std::vector<Vector3d> axes;
             for (int k = 0; k < 5; ++k) axes.push_back(randomDirection(random));
             std::vector<Vector3d> d;
             // The axes take turns, so the clusters' sizes differ by one at most: 6 directions put
             // two in the first cluster and one in each of the other four.
             for (int i = 0; i < n; ++i) d.push_back(near(axes[i % 5], 0.2, random));
             return d;
         }},
        {"one hemisphere",
         {2, 30, 500},
         [](int n, std::mt19937& random) {
             const Vector3d axis = randomDirection(random);
             std::vector<Vector3d> d;
             while (static_cast<int>(d.size()) < n) {
                 const Vector3d u = randomDirection(random);
                 // A draw on the far side is mirrored rather than thrown away, so each draw yields
                 // a direction. The negation is made a Vector3d because Eigen's -u is an
                 // expression of another type, and both branches need a common one.
                 d.push_back(u.dot(axis) >= 0.0 ? u : Vector3d(-u));
             }
             return d;
         }},
        {"a great circle",
         {3, 40, 500},
         [](int n, std::mt19937& random) {
             const Vector3d a = randomDirection(random);
             // The cross product is as long as the sine of the angle between its factors, so b
             // needs normalising. a and b are then perpendicular unit vectors, and c is of unit
             // length without it.
             const Vector3d b = a.cross(randomDirection(random)).normalized();
             const Vector3d c = a.cross(b);
             std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
             std::vector<Vector3d> d;
             for (int i = 0; i < n; ++i) {
                 const double t = angle(random);
                 d.push_back(std::cos(t) * b + std::sin(t) * c);
             }
             return d;
         }},
        {"the axes' poles and the equator",
         {1, 2, 3, 500},
         [](int n, std::mt19937&) {
             std::vector<Vector3d> d;
             for (int i = 0; i < n; ++i) {
                 const double t = 6.283185307179586 * i / n;
                 // Cycles through a pole, a point on the equator and the x axis. The poles
                 // alternate: i = 0 gives +z, 3 gives -z and 6 gives +z. A count of 1 leaves a
                 // single pole.
                 d.push_back(i % 3 == 0   ? Vector3d(0.0, 0.0, i % 2 == 0 ? 1.0 : -1.0)
                             : i % 3 == 1 ? Vector3d(std::cos(t), std::sin(t), 0.0)
                                          : Vector3d::UnitX());
             }
             return d;
         }},
        {"antipodal pairs",
         {2, 6, 100, 500},
         [](int n, std::mt19937& random) {
             std::vector<Vector3d> d;
             while (static_cast<int>(d.size()) < n) {
                 const Vector3d u = randomDirection(random);
                 d.push_back(u);
                 d.push_back(-u);
             }
             // Pairs are added two at a time, so an odd count would end one over. This cuts the
             // set back to n.
             d.resize(static_cast<std::size_t>(n));
             return d;
         }},
        {"few directions repeated",
         {2, 3, 50, 500},
         [](int n, std::mt19937& random) {
             const std::vector<Vector3d> few = {randomDirection(random), randomDirection(random),
                                                randomDirection(random)};
             std::vector<Vector3d> d;
             // With 500 directions each of the three occurs 166 or 167 times, so the tree has to
             // cope with large groups that no split can separate. A count of 2 uses only the first
             // two.
             for (int i = 0; i < n; ++i) d.push_back(few[static_cast<std::size_t>(i % 3)]);
             return d;
         }},
        {"lattice points themselves",
         {1, 10, 500},
         [](int n, std::mt19937& random) {
             // The distribution includes both ends, so the upper one is the last valid index.
             std::uniform_int_distribution<int> pick(0, verrin::check::latticeSize - 1);
             std::vector<Vector3d> d;
             for (int i = 0; i < n; ++i) {
                 d.push_back(coneLattice()[static_cast<std::size_t>(pick(random))]);
             }
             return d;
         }},
        {"antipodes of lattice points",
         {1, 2, 500},
         [](int n, std::mt19937& random) {
             std::uniform_int_distribution<int> pick(0, verrin::check::latticeSize - 1);
             std::vector<Vector3d> d;
             for (int i = 0; i < n; ++i) {
                 // With one direction, the lattice point it was taken from is 180 degrees away,
                 // the far end of the range, where its cosine is about -1.
                 d.push_back(-coneLattice()[static_cast<std::size_t>(pick(random))]);
             }
             return d;
         }},
    };
    return all;
}

TEST(LargestEmptyCone, AgreesWithTestingEveryLatticePoint) {
    for (const Family& family : families()) {
        for (int count : family.counts) {
            for (unsigned seed = 1; seed <= 4; ++seed) {
                // The counts stay below 7919, so within a family no two pairs of seed and count
                // share a random sequence: seed 1 with 60 directions gives 7979. Both searches
                // then see the same set.
                std::mt19937 random(seed * 7919u + static_cast<unsigned>(count));
                const std::vector<Vector3d> directions = family.make(count, random);
                // Equal to the last bits on one machine; the margin is far
                // below the lattice's spacing of about 4.5 degrees.
                EXPECT_NEAR(largestEmptyCone(directions), bruteForceCone(directions), 1e-9)
                    << family.name << ", " << count << " directions, seed " << seed;
            }
        }
    }
}

TEST(LargestEmptyCone, KnownCones) {
    // Nothing given leaves the whole sphere; one direction leaves all but it
    // (the lattice point furthest from it lies within the spacing of its
    // antipode); a pair of antipodes leaves the equator's band at 90.
    EXPECT_EQ(largestEmptyCone({}), 180.0);
    EXPECT_NEAR(largestEmptyCone({Vector3d::UnitZ()}), 180.0, 3.0);
    EXPECT_NEAR(largestEmptyCone({Vector3d::UnitZ(), -Vector3d::UnitZ()}), 90.0, 3.0);
    // The six axes: the widest cone is about the diagonals, at 54.7 degrees.
    const std::vector<Vector3d> axes = {Vector3d::UnitX(),  -Vector3d::UnitX(), Vector3d::UnitY(),
                                        -Vector3d::UnitY(), Vector3d::UnitZ(),  -Vector3d::UnitZ()};
    EXPECT_NEAR(largestEmptyCone(axes), 54.7356, 3.0);
    // The search looks at lattice points only, so it can fall short of the true widest cone but
    // not exceed it. The exact angle is acos(1/sqrt(3)), at a diagonal; the margin covers rounding
    // alone.
    EXPECT_LE(largestEmptyCone(axes), 54.7356 + 1e-9);
}

TEST(LargestEmptyCone, DirectionsNotFiniteCountForNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Vector3d> finite = {Vector3d::UnitX(), Vector3d::UnitY(), -Vector3d::UnitZ()};
    std::vector<Vector3d> spoiled = finite;
    // One component that is not finite is enough to rule a direction out. One such direction
    // stands in the middle and one at the end, so skipping them must not disturb the finite ones
    // around them.
    spoiled.insert(spoiled.begin() + 1, Vector3d(nan, 0.0, 1.0));
    spoiled.push_back(Vector3d(std::numeric_limits<double>::infinity(), 0.0, 0.0));
    EXPECT_EQ(largestEmptyCone(spoiled), largestEmptyCone(finite));
    // When every direction is ruled out, the answer is that of an empty set.
    EXPECT_EQ(largestEmptyCone({Vector3d(nan, nan, nan)}), 180.0);
}

}  // namespace
