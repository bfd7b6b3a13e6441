// Log files left by whole solves of the sphere model, compared with goldens,
// and what happens to the file when it is named badly or cannot be opened.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "models/sphere_model.h"
#include "numeric/vector3.h"
#include "support/scratch_folder.h"

namespace {

using verrin::ArmPose;
using verrin::SphereModel;
using verrin::Vector3;
using verrin_test::readBytes;
using verrin_test::ScratchFolder;
using verrin_test::writeBytes;

// The poses of golden/make_goldens.py.
const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double quarterZ[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
const double quarterX[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
const double halfY[9] = {-1, 0, 0, 0, 1, 0, 0, 0, -1};
const Vector3 probeOffset{0.0, 0.0, 150.0};
constexpr double threshold = 1e-4;
constexpr std::uint32_t noTimeLimit = 600000;

// Solves rotation * probeOffset + translation = point for the translation, so the probe's centre
// lands on point whatever the rotation. With identity and the point (107.9, -50, 25) the
// translation is (107.9, -50, -125).
ArmPose poseTouching(const Vector3& point, const double* rotation) {
    ArmPose pose;
    for (int i = 0; i < 9; ++i) pose.rotation[i] = rotation[i];
    const Vector3& r = verrin::rotateVector(pose.rotation, probeOffset);
    pose.translation = Vector3{point.x - r.x, point.y - r.y, point.z - r.z};
    return pose;
}

// Six probe centres around (100, -50, 25), each within about 0.05 of 7.85 from it, the sum of the
// two radii set in prepare(). The small misfits keep the solve's result above zero. The
// initialisers read the rotations and probeOffset, so those must stay defined earlier in this
// file.
const std::vector<ArmPose> fourPassPoses = {
    poseTouching({107.9, -50.0, 25.0}, identity),   poseTouching({100.0, -42.125, 25.0}, quarterZ),
    poseTouching({100.0, -50.0, 32.875}, quarterX), poseTouching({92.2, -50.0, 25.0}, halfY),
    poseTouching({100.0, -57.9, 25.1}, identity),   poseTouching({100.0, -50.1, 17.2}, quarterX),
};
// One unit off the centre on each axis, which leaves the solve several passes of work.
const Vector3 fourPassStart{101.0, -49.0, 24.0};

// All three points lie on the line through singularStart parallel to x, a million units to either
// side. Moving the centre in y or z changes no distance to first order, so the first pass has
// nothing to determine them by.
const std::vector<ArmPose> singularPoses = {
    poseTouching({1000010.0, 20.0, 30.0}, identity),
    poseTouching({-999990.0, 20.0, 30.0}, identity),
    poseTouching({1000010.0, 20.0, 30.0}, identity),
};
const Vector3 singularStart{10.0, 20.0, 30.0};

// Hands over a bare pointer and a count; the callers pass the vectors above, which outlive every
// model. The log name is left to the caller.
void prepare(SphereModel& model, const std::vector<ArmPose>& poses, const Vector3& start) {
    model.setPoses(poses.data(), static_cast<int>(poses.size()));
    model.probeOffset = probeOffset;
    model.sphereRadius = 6.35;
    model.probeRadius = 1.5;
    model.setParameter(0, start.x);
    model.setParameter(1, start.y);
    model.setParameter(2, start.z);
}

struct Outcome {
    double result;
    double centre[3];
    int passes;
};

// Returns the whole summary, because the refused solve is told by its stop reason and not by its
// result.
verrin::SolveSummary solveSphere(SphereModel& model) {
    verrin::HostSolveEnvironment environment(nullptr);
    return model.solveSphere(environment, threshold, noTimeLimit);
}

Outcome solve(SphereModel& model) {
    // The solve must finish before the next statement reads the parameters and the pass count,
    // which it updates.
    const double result = solveSphere(model).result();
    return {result,
            {model.getParameter(0), model.getParameter(1), model.getParameter(2)},
            model.lastPassCount()};
}

// The doubles are compared exactly, with no tolerance: logging may not alter even the last digit
// of a solve.
void expectSame(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.result, b.result);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.centre[i], b.centre[i]);
    EXPECT_EQ(a.passes, b.passes);
}

// The four-pass solve without a log, for comparison.
Outcome fourPassWithoutLog() {
    SphereModel model;
    prepare(model, fourPassPoses, fourPassStart);
    return solve(model);
}

// The log's text with line ends as "\n": Windows writes them as CR LF.
std::string logText(const std::string& name) {
    // The raw bytes are needed to check the line ends. On Windows "a\r\nb" comes back as "a\nb",
    // and a CR or LF without its partner fails the test; elsewhere a single CR does.
    std::string bytes = readBytes(name);
#if defined(_WIN32)
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            EXPECT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "lone CR at " << i;
            continue;
        }
        if (bytes[i] == '\n') {
            EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
        }
        text += bytes[i];
    }
    return text;
#else
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    return bytes;
#endif
}

std::string golden(const char* name) {
    // Goldens do not go through logText(), so they must be stored with bare LF on Windows too.
    return readBytes(std::string(VERRIN_LOG_GOLDEN_DIR) + "/" + name);
}

TEST(CalibrationLogTest, FourPassSolveLeavesOnlyItsLastPass) {
    ScratchFolder dir;
    const std::string log = dir.file("sphere.log");
    writeBytes(log, std::string(2000, 'x') + "\n");  // an earlier file is emptied

    SphereModel model;
    prepare(model, fourPassPoses, fourPassStart);
    model.setLogFileName(log.c_str());
    const Outcome outcome = solve(model);

    EXPECT_EQ(outcome.passes, 4);
    EXPECT_GT(outcome.result, 0.0);
    const std::string expected = golden("sphere_four_passes.log");
    // An empty golden would match an empty log and prove nothing, so the test stops here.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(logText(log), expected);
    expectSame(outcome, fourPassWithoutLog());
}

TEST(CalibrationLogTest, SingularFirstPassLeavesFailureSectionAndMark) {
    ScratchFolder dir;
    const std::string log = dir.file("sphere.log");

    SphereModel model;
    prepare(model, singularPoses, singularStart);
    model.setLogFileName(log.c_str());
    const Outcome outcome = solve(model);

    // A failed solve reports -1, and the pass that failed is still counted.
    EXPECT_EQ(outcome.result, -1.0);
    EXPECT_EQ(outcome.passes, 1);
    const std::string expected = golden("sphere_singular_first_pass.log");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(logText(log), expected);
}

// A sphere model whose log name is switched to `later` while its third pass
// runs, so that the fourth pass opens that one.
class RenamingSphereModel : public SphereModel {
public:
    double residual(int observation, int component) override {
        // Six poses give four residuals each, so call 49 is the first of the third pass. Comparing
        // for equality switches the name just once. The 24 has to follow any change to the number
        // of poses.
        if (++calls == 2 * 24 + 1) setLogFileName(later.c_str());  // 24 residuals per pass
        return SphereModel::residual(observation, component);
    }
    int calls = 0;
    // Must be set before the solve starts; it is read in the middle of it.
    std::string later;
};

TEST(CalibrationLogTest, UnopenableLastPassKeepsThePassBefore) {
    ScratchFolder dir;
    const std::string log = dir.file("sphere.log");
    std::filesystem::create_directory(dir.path() / "folder");

    RenamingSphereModel model;
    prepare(model, fourPassPoses, fourPassStart);
    model.setLogFileName(log.c_str());
    // This is the folder created above. A folder cannot be opened as a file, so the fourth pass
    // finds no log to write.
    model.later = dir.file("folder");
    const Outcome outcome = solve(model);

    // The fourth pass still runs and counts: only its log is lost, and the file keeps what the
    // third pass wrote.
    expectSame(outcome, fourPassWithoutLog());
    EXPECT_EQ(logText(log), golden("sphere_fourth_pass_unopenable.log"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "folder"));
}

TEST(CalibrationLogTest, EmptyNameWritesNoFile) {
    ScratchFolder dir;
    SphereModel model;
    prepare(model, fourPassPoses, fourPassStart);
    // Naming a file first makes this a test of switching a log off, not merely of never having
    // one. The empty folder also shows that setting a name creates nothing.
    model.setLogFileName(dir.file("sphere.log").c_str());
    model.setLogFileName("");
    expectSame(solve(model), fourPassWithoutLog());
    EXPECT_TRUE(dir.entries().empty());
}

// Names that cannot be opened for writing: the solve goes on as without a log.
enum class Unopenable { Folder, MissingFolder, ReadOnlyFile };

// Each case sets up its name in one switch, solves, then checks in a second switch that the solve
// left the place as it was.
class UnopenableLogTest : public ::testing::TestWithParam<Unopenable> {};

TEST_P(UnopenableLogTest, SolveGoesOnUnchanged) {
    ScratchFolder dir;
    std::string name;
    switch (GetParam()) {
        case Unopenable::Folder:
            name = dir.file("folder");
            std::filesystem::create_directory(name);
            break;
        case Unopenable::MissingFolder:
            // The parent folder is deliberately not created, and the solve must not create it
            // either.
            name = (dir.path() / "missing" / "sphere.log").string();
            break;
        case Unopenable::ReadOnlyFile: {
            name = dir.file("read-only.log");
            writeBytes(name, "kept\n");
            // All three write permissions go, so that it does not matter whether the user counts
            // as owner, group or other.
            std::filesystem::permissions(name,
                                         std::filesystem::perms::owner_write |
                                             std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_write,
                                         std::filesystem::perm_options::remove);
            // Root on Linux (and Wine run by root) may write it all the same.
            if (std::FILE* probe = std::fopen(name.c_str(), "a")) {
                // GTEST_SKIP returns from the test at once, so the file has to be closed before
                // it.
                std::fclose(probe);
                GTEST_SKIP() << "this user can write read-only files";
            }
            break;
        }
    }

    SphereModel model;
    prepare(model, fourPassPoses, fourPassStart);
    model.setLogFileName(name.c_str());
    expectSame(solve(model), fourPassWithoutLog());

    switch (GetParam()) {
        case Unopenable::Folder:
            EXPECT_TRUE(std::filesystem::is_directory(name));
            EXPECT_TRUE(std::filesystem::is_empty(name));
            break;
        case Unopenable::MissingFolder:
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
            break;
        case Unopenable::ReadOnlyFile:
            EXPECT_EQ(readBytes(name), "kept\n");
            break;
    }
}

std::string caseNameUnopenable(const ::testing::TestParamInfo<Unopenable>& info) {
    // Indexed by the enumerator's value, so the order must be that of Unopenable: MissingFolder is
    // 1 and takes the second name.
    static const char* const names[] = {"Folder", "MissingFolder", "ReadOnlyFile"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Names, UnopenableLogTest,
                         ::testing::Values(Unopenable::Folder, Unopenable::MissingFolder,
                                           Unopenable::ReadOnlyFile),
                         caseNameUnopenable);

TEST(CalibrationLogTest, RefusedSolveLeavesTheFileAlone) {
    ScratchFolder dir;
    const std::string log = dir.file("sphere.log");
    writeBytes(log, "earlier\n");
    SphereModel model;  // no poses
    model.setLogFileName(log.c_str());
    // Without poses the solve is refused before the log is opened; opening it for a new log would
    // have emptied it.
    EXPECT_EQ(solveSphere(model).stop, verrin::SolveStop::Refused);
    EXPECT_EQ(readBytes(log), "earlier\n");
}

// The name is cut to its first 255 bytes, and that is the file written.
TEST(CalibrationLogTest, LongNameIsCutTo255Bytes) {
    ScratchFolder dir;
    std::string name = dir.file("");
    const std::size_t prefix = name.size();
    // Keeps the cut inside the file name and clear of the folder's path: even a prefix of 199
    // leaves 56 bytes of name.
    ASSERT_LT(prefix, 200u);
    while (name.size() < 300) name += static_cast<char>('a' + name.size() % 26);

    SphereModel model;
    prepare(model, fourPassPoses, fourPassStart);
    model.setLogFileName(name.c_str());
    solve(model);

    const std::vector<std::string> entries = dir.entries();
    ASSERT_EQ(entries.size(), 1u);
    // With a prefix of 40 the file name is the 215 bytes after it. Being the only entry, it also
    // shows that nothing was written under another name.
    EXPECT_EQ(entries[0], name.substr(prefix, 255 - prefix));
    EXPECT_EQ(logText(name.substr(0, 255)), golden("sphere_four_passes.log"));
}

TEST(CalibrationLogTest, ShorterNameAfterLongerLeavesNoTraceOfIt) {
    ScratchFolder dir;
    SphereModel model;
    prepare(model, fourPassPoses, fourPassStart);
    // Never solved with, so no file of this name may appear; were any of its tail kept behind
    // "s.log", the entry below would differ.
    model.setLogFileName(dir.file("a-much-longer-name.log").c_str());
    model.setLogFileName(dir.file("s.log").c_str());
    solve(model);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"s.log"});
}

}  // namespace
