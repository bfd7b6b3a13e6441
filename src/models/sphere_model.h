// The sphere centre as a least-squares model: one residual per pose, the
// distance of its probe-ball centre from the centre less the two radii.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "log/calibration_log.h"
#include "models/host_environment.h"
#include "numeric/least_squares_model.h"
#include "numeric/vector3.h"

namespace verrin {

class SphereModel : public LeastSquaresModel {
public:
    // The closed-form fit works on at most this many poses.
    static constexpr int maxFitPoints = 500;

    SphereModel();
    ~SphereModel() override;

    // Borrows the array; it must stay valid while residuals may be evaluated.
    // A null array is taken as no poses at all, whatever the count.
    void setPoses(const ArmPose* poseArray, int count);
    const ArmPose* poses() const { return poses_; }

    double residual(int observation, int component) override;

    // solve(), then "SPHERE: ..." appended to the log when the solve has a two
    // sigma.
    SolveSummary solveSphere(CalibrationEnvironment& environment, double threshold,
                             std::uint32_t timeLimitMs);

    // Fits a sphere in closed form through the probe-ball centres of all poses
    // but the last and writes its centre. False, leaving centre as it was, for
    // fewer than 5 poses or when the fitted points lie in one plane (the fit's
    // linear system is then singular).
    bool fitSphereCentre(Vector3& centre) const;

    // For a run of solves over poses that stay as they are (the nested solves
    // of one probe solve): the runs of equal poses are found once, here, and
    // serve every solve until releasePoseRuns(), instead of being found again
    // at each solve.
    void holdPoseRuns();
    void releasePoseRuns();

    void setLogFileName(const char* name) { log_.setFileName(name); }
    bool logging() const { return log_.named(); }
    // The trace the latest solve left under the log's name, or null.
    const std::string* latestTrace() const { return log_.latestTrace(); }
    // The same, shared and not yet spelled out, for a memory of the solve.
    std::shared_ptr<const SolveTrace> latestSharedTrace() const { return log_.latestSharedTrace(); }
    // Leaves the centre, the getters, the summary and the log as a solve in
    // `environment` whose outcome these are would have left them. The log
    // shares trace (see ModelLog::replaySolve).
    void replaySolve(CalibrationEnvironment& environment, const double centre[3],
                     const Statistics& statistics, const SolveSummary& summary,
                     std::shared_ptr<const SolveTrace> trace);

    double sphereRadius = 0.0;
    double probeRadius = 0.0;
    Vector3 probeOffset;

protected:
    // From the poses' tips, with the centre (and the moved centres) kept in
    // registers.
    void passResiduals(double* v) override;
    void passDerivatives(const double* v, const int* selected, const double* steps, int m,
                         double* jacobian) override;

private:
    double computeResidual(int observation) const;
    void findRepeatedPoses();
    // Makes tips_ hold every pose's probe-ball centre for probeOffset, unless
    // it already does (runs held, same offset bits); false when there is no
    // room for them.
    bool prepareTips();
    // Whether the pass overrides may work from tips_ (a solve with them runs,
    // on the model's own three parameters and one residual per pose).
    bool tipsServeThePass() const;

    const ArmPose* poses_ = nullptr;
    ModelLog log_{"SPHERE"};

    // Poses equal bit for bit to their neighbours (readings all alike give
    // hundreds): while a solve runs, repeatRun_[o] is the first pose of the
    // run of equal poses that holds pose o, or -1 when that run is pose o
    // alone. A residual is a function of the bits of its pose, the probe
    // offset, the radii (none of which a solve changes) and the centre, so
    // within a run the value at a centre is computed once; a pass evaluates
    // only a few centres. Found again at each solve, since the poses are
    // borrowed, unless held (holdPoseRuns()).
    std::vector<int> repeatRun_;
    bool repeatsFound_ = false;
    bool runsHeld_ = false;
    struct KnownResidual {
        std::uint64_t centre[3];
        double value;
    };
    static constexpr int knownCapacity = 4;
    KnownResidual known_[knownCapacity];
    int knownRun_ = -1;  // the run known_ holds values of
    int knownCount_ = 0;
    int knownNext_ = 0;

    // While a solve runs, the tip of each pose for the probe offset (which no
    // solve of this model changes): a residual is then the distance of its
    // tip from the centre less the radii. Room is made in setPoses; a solve
    // without it computes each tip again. Between solves the tips stay valid
    // only while the pose runs are held (the poses stay as they are), for
    // the offset whose bits tipsOffset_ holds.
    std::vector<Vector3> tips_;
    std::uint64_t tipsOffset_[3] = {};
    bool tipsValid_ = false;
    bool usingTips_ = false;
};

}  // namespace verrin
