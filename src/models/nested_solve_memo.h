// Within one probe solve, a probe residual's nested work depends only on a few
// inputs: the closed-form fit on the trial offset, a nested sphere solve on
// the trial offset and the centre it starts from (the poses, radii, masks,
// threshold and limits stay fixed for the solve). These memories keep their
// outcomes, keyed on the exact bits of those inputs, so that the same work is
// replayed instead of done again; a replay leaves every value bit for bit as
// the work would have.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "log/solve_trace.h"
#include "numeric/least_squares_model.h"
#include "numeric/solve_control.h"
#include "numeric/vector3.h"

namespace verrin {

// Outcomes of closed-form fits by trial offset. A pass evaluates at most
// 1 + M distinct offsets, so a few recent ones suffice.
class FitMemo {
public:
    struct Outcome {
        bool fitted = false;  // false: the fit left its result untouched
        Vector3 centre;
    };

    const Outcome* find(const Vector3& offset) const {
        for (const Entry& entry : entries_) {
            if (entry.used && sameBits(entry.offset, offset)) return &entry.outcome;
        }
        return nullptr;
    }
    void remember(const Vector3& offset, const Outcome& outcome) {
        Entry& entry = entries_[next_];
        next_ = (next_ + 1) % capacity;
        entry = Entry{true, offset, outcome};
    }
    void clear() {
        for (Entry& entry : entries_) entry.used = false;
    }

private:
    static bool sameBits(const Vector3& a, const Vector3& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    }
    struct Entry {
        bool used = false;
        Vector3 offset;
        Outcome outcome;
    };
    static constexpr int capacity = 8;
    Entry entries_[capacity];
    int next_ = 0;
};

// Outcomes of nested sphere solves whose outcome the key fixes: those that
// ended by their own tests (converged, at the adjust limit, or at a singular
// pass after earlier ones) with no abort seen; in a memory of their own, those
// that started once the abort was seen (they end at their first pass); and in
// a third those whose first pass was singular, which end before any abort or
// time test, whenever the abort comes. Solves that saw the abort as they ran,
// ended at the time limit or were refused are not remembered: their outcome
// depends on more than the key.
class SphereSolveMemo {
public:
    struct Key {
        std::uint64_t bits[9] = {};  // offset, start centre, radii, adjust limit
        bool operator==(const Key& other) const {
            for (int i = 0; i < 9; ++i) {
                if (bits[i] != other.bits[i]) return false;
            }
            return true;
        }
    };
    static Key keyOf(const Vector3& offset, const Vector3& start, double sphereRadius,
                     double probeRadius, double adjustLimit) {
        const double values[9] = {offset.x, offset.y,     offset.z,    start.x,    start.y,
                                  start.z,  sphereRadius, probeRadius, adjustLimit};
        Key key;
        std::memcpy(key.bits, values, sizeof values);
        return key;
    }

    struct Outcome {
        double centre[3] = {};
        LeastSquaresModel::Statistics statistics;
        SolveSummary summary;
        // A first pass that was singular changed no largest adjustment: the
        // getter keeps what came before the solve, not statistics.maxAdjust.
        bool keepsMaxAdjust = false;
        bool haveTrace = false;  // the log was on, and this is the trace it left
        std::shared_ptr<const SolveTrace> trace;
    };

    // The entries found last are compared first: a probe pass asks for the
    // same few keys residual after residual, and comparing a key costs less
    // than hashing one. (An entry stays where it is when the map rehashes.)
    const Outcome* find(const Key& key) const {
        for (const Entry* entry : recent_) {
            if (entry != nullptr && entry->first == key) return &entry->second;
        }
        const auto found = outcomes_.find(key);
        if (found == outcomes_.end()) return nullptr;
        recent_[nextRecent_] = &*found;
        nextRecent_ = (nextRecent_ + 1) % recentCount;
        return &found->second;
    }
    // Bounded: a solve that wanders stops remembering rather than growing.
    void remember(const Key& key, Outcome outcome) {
        if (outcomes_.size() >= capacity) return;
        outcomes_.emplace(key, std::move(outcome));
    }
    void clear() {
        outcomes_.clear();
        for (const Entry*& entry : recent_) entry = nullptr;
        nextRecent_ = 0;
    }

private:
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            std::uint64_t h = 14695981039346656037ull;
            for (const std::uint64_t word : key.bits) {
                h ^= word;
                h *= 1099511628211ull;
                h ^= h >> 29;
            }
            return static_cast<std::size_t>(h);
        }
    };
    static constexpr std::size_t capacity = 4096;
    using Map = std::unordered_map<Key, Outcome, KeyHash>;
    using Entry = Map::value_type;
    Map outcomes_;
    static constexpr int recentCount = 4;
    mutable const Entry* recent_[recentCount] = {};
    mutable int nextRecent_ = 0;
};

}  // namespace verrin
