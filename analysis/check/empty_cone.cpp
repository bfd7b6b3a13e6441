#include "check/empty_cone.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace verrin::check {

namespace {

using Eigen::Vector3d;

constexpr double degreesPerRadian = 57.29577951308232;

// A leaf of the tree holds at most this many directions: few enough that
// scanning one costs about as much as deciding whether to.
constexpr int leafSize = 8;

// The bound of a box on q.u is rounded as a dot product is; rounding can put
// it below the rounded q.u of a direction inside by a few units in the last
// place of 1, never by this much. A box is skipped only when even its bound
// plus this cannot beat the nearest found, so no direction that could is
// skipped.
constexpr double boundMargin = 1e-12;

// Every this many lattice points (about 20 degrees apart) are searched before
// the rest.
constexpr std::size_t samplingStride = 32;

// A k-d tree of the directions: each node splits its directions at the
// median along the widest side of their bounding box. The nearest direction
// to q is the one of largest q.u, and over a box that is at most
// sum_k max(q_k low_k, q_k high_k), so whole boxes are passed over once a
// direction nearer than any inside them is known.
class DirectionTree {
public:
    explicit DirectionTree(const std::vector<Vector3d>& directions) {
        points_.reserve(directions.size());
        std::vector<int> order(directions.size());
        std::iota(order.begin(), order.end(), 0);
        nodes_.reserve(2 * directions.size() / leafSize + 2);
        build(directions, order, 0, static_cast<int>(order.size()));
    }

    // The direction nearest q (its index in direction()) and q.u, exactly as
    // q.dot(u) rounds it (and at least -1), unless that is at least `enough`:
    // then any direction whose q.u reaches `enough`. The search starts from
    // the guess (-1 for none), a direction likely to be near.
    double largestDot(const Vector3d& q, double enough, int& nearest) const {
        double best = -1.0;
        if (nearest >= 0) {
            best = std::max(best, q.dot(points_[static_cast<std::size_t>(nearest)]));
            if (best >= enough) return best;
        }
        struct Pending {
            int node;
            double bound;
        };
        // The depth is below log2 of the count over the leaf size plus one;
        // each level leaves at most one sibling waiting.
        Pending stack[64];
        int depth = 0;
        stack[depth++] = Pending{0, bound(nodes_[0], q)};
        while (depth > 0) {
            const Pending pending = stack[--depth];
            if (pending.bound + boundMargin <= best) continue;
            const Node& node = nodes_[static_cast<std::size_t>(pending.node)];
            if (node.low < 0) {
                for (int i = node.begin; i < node.end; ++i) {
                    const double dot = q.dot(points_[static_cast<std::size_t>(i)]);
                    if (dot > best) {
                        best = dot;
                        nearest = i;
                    }
                }
                if (best >= enough) return best;
                continue;
            }
            const double lowBound = bound(nodes_[static_cast<std::size_t>(node.low)], q);
            const double highBound = bound(nodes_[static_cast<std::size_t>(node.high)], q);
            // The more promising child is taken first: it is pushed last.
            if (lowBound > highBound) {
                stack[depth++] = Pending{node.high, highBound};
                stack[depth++] = Pending{node.low, lowBound};
            } else {
                stack[depth++] = Pending{node.low, lowBound};
                stack[depth++] = Pending{node.high, highBound};
            }
        }
        return best;
    }

    const Vector3d& direction(int index) const { return points_[static_cast<std::size_t>(index)]; }

private:
    struct Node {
        Vector3d lowCorner;
        Vector3d highCorner;
        int begin;  // the node's directions in points_
        int end;
        int low;  // the children, -1 at a leaf
        int high;
    };

    static double bound(const Node& node, const Vector3d& q) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            sum += std::max(q(k) * node.lowCorner(k), q(k) * node.highCorner(k));
        }
        return sum;
    }

    int build(const std::vector<Vector3d>& directions, std::vector<int>& order, int begin,
              int end) {
        Vector3d lowCorner = Vector3d::Constant(2.0);
        Vector3d highCorner = Vector3d::Constant(-2.0);
        for (int i = begin; i < end; ++i) {
            const Vector3d& u =
                directions[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
            lowCorner = lowCorner.cwiseMin(u);
            highCorner = highCorner.cwiseMax(u);
        }
        const int index = static_cast<int>(nodes_.size());
        const int first = static_cast<int>(points_.size());
        nodes_.push_back(Node{lowCorner, highCorner, first, first, -1, -1});
        if (end - begin <= leafSize) {
            for (int i = begin; i < end; ++i) {
                points_.push_back(
                    directions[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])]);
            }
        } else {
            int axis = 0;
            (highCorner - lowCorner).maxCoeff(&axis);
            const int middle = begin + (end - begin) / 2;
            std::nth_element(order.begin() + begin, order.begin() + middle, order.begin() + end,
                             [&](int a, int b) {
                                 return directions[static_cast<std::size_t>(a)](axis) <
                                        directions[static_cast<std::size_t>(b)](axis);
                             });
            const int low = build(directions, order, begin, middle);
            const int high = build(directions, order, middle, end);
            nodes_[static_cast<std::size_t>(index)].low = low;
            nodes_[static_cast<std::size_t>(index)].high = high;
        }
        nodes_[static_cast<std::size_t>(index)].end = static_cast<int>(points_.size());
        return index;
    }

    std::vector<Vector3d> points_;
    std::vector<Node> nodes_;
};

}  // namespace

const std::array<Vector3d, latticeSize>& coneLattice() {
    static const std::array<Vector3d, latticeSize> points = [] {
        std::array<Vector3d, latticeSize> p;
        const double golden = 3.141592653589793 * (3.0 - std::sqrt(5.0));
        for (int i = 0; i < latticeSize; ++i) {
            const double z = 1.0 - (2.0 * i + 1.0) / latticeSize;
            const double r = std::sqrt(1.0 - z * z);
            p[static_cast<std::size_t>(i)] =
                Vector3d(r * std::cos(golden * i), r * std::sin(golden * i), z);
        }
        return p;
    }();
    return points;
}

double largestEmptyCone(const std::vector<Vector3d>& directions) {
    // A direction with a part not finite has no finite dot product with any
    // lattice point and so is nearest to none; it would spoil the boxes.
    std::vector<Vector3d> finite;
    finite.reserve(directions.size());
    for (const Vector3d& u : directions) {
        if (u.allFinite()) finite.push_back(u);
    }
    if (finite.empty()) return 180.0;
    const DirectionTree tree(finite);
    // The lattice point furthest from every direction has the smallest
    // largest dot product. A lattice point whose search reaches the smallest
    // so far cannot be it, so its search stops there: most lattice points
    // lie near some touch and stop at the first leaf.
    // An even sample of the lattice first brings the smallest near its end,
    // so that the full pass after it stops early almost everywhere. Taking a
    // point twice cannot change the smallest.
    const auto& lattice = coneLattice();
    double worstNearest = 1.0;
    for (std::size_t i = 0; i < lattice.size(); i += samplingStride) {
        int nearest = -1;
        worstNearest = std::min(worstNearest, tree.largestDot(lattice[i], worstNearest, nearest));
    }
    // Point i of the lattice lies next to points i - 13, i - 21, i - 34 and
    // i - 55 (successive turns by the golden angle); the direction nearest
    // one of them is the first guess, and usually already near enough.
    std::array<int, latticeSize> nearestOf;
    for (std::size_t i = 0; i < lattice.size(); ++i) {
        int guess = -1;
        double guessDot = -2.0;
        for (std::size_t back : {13u, 21u, 34u, 55u}) {
            if (i < back) break;
            const int candidate = nearestOf[i - back];
            if (candidate < 0) continue;  // no direction above -1 from it
            const double dot = lattice[i].dot(tree.direction(candidate));
            if (dot > guessDot) {
                guessDot = dot;
                guess = candidate;
            }
        }
        worstNearest = std::min(worstNearest, tree.largestDot(lattice[i], worstNearest, guess));
        nearestOf[i] = guess;
    }
    return std::acos(std::clamp(worstNearest, -1.0, 1.0)) * degreesPerRadian;
}

}  // namespace verrin::check
