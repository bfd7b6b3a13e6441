// Verrin.dll driven as a host application drives it: loaded by its full path,
// every function reached through GetProcAddress and called through cdecl
// pointers, events made with CreateEventW.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cdecl_call.h"
#include "host_session.h"
#include "support/scratch_folder.h"

namespace verrin_test {
namespace {

struct Loaded {
    HMODULE module = nullptr;
    VerrinExports dll;
};

// The DLL stays loaded for the whole program: every test shares its one
// calibration context, as the calibrations of one host process do.
const Loaded& loaded() {
    static const Loaded instance = [] {
        Loaded l;
        l.module = LoadLibraryW(libraryPath().c_str());
        if (l.module != nullptr) l.dll = resolveByName(l.module);
        return l;
    }();
    return instance;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(loaded().module, nullptr) << "LoadLibraryW failed, error " << GetLastError();
        for (int ordinal = 1; ordinal <= kExportCount; ++ordinal) {
            ASSERT_NE(exportAddress(dll, ordinal), nullptr) << kExportNames[ordinal - 1];
        }
    }
    const VerrinExports& dll = loaded().dll;
    const Geometry geometry;
};

double distance(const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// ---------------------------------------------------------------------------
// Export table
// ---------------------------------------------------------------------------

using HostExportTable = HostTest;

TEST_F(HostExportTable, HoldsExactlyTheSixteenNamedFunctionsAtOrdinalsOneToSixteen) {
    const auto* base = reinterpret_cast<const unsigned char*>(loaded().module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    ASSERT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_NE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);

    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(directory.VirtualAddress, 0u);
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    EXPECT_STRCASEEQ(reinterpret_cast<const char*>(base + exports->Name), "Verrin.dll");
    ASSERT_EQ(exports->Base, 1u);
    ASSERT_EQ(exports->NumberOfFunctions, 16u);
    ASSERT_EQ(exports->NumberOfNames, 16u);

    const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* nameOrdinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);

    // Each name once, at the ordinal of its place in the interface.
    int namesAt[kExportCount] = {};
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const char* name = reinterpret_cast<const char*>(base + names[i]);
        const DWORD ordinal = exports->Base + nameOrdinals[i];
        ASSERT_GE(ordinal, 1u) << name;
        ASSERT_LE(ordinal, 16u) << name;
        EXPECT_STREQ(name, kExportNames[ordinal - 1]) << "at ordinal " << ordinal;
        ++namesAt[ordinal - 1];
        // The loader looks names up by binary search.
        if (i > 0) {
            EXPECT_LT(std::strcmp(reinterpret_cast<const char*>(base + names[i - 1]), name), 0)
                << name << " is out of order";
        }
    }
    for (int k = 0; k < kExportCount; ++k) EXPECT_EQ(namesAt[k], 1) << kExportNames[k];

    // Every ordinal is code in the module itself: no forwarder, no data.
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    for (DWORD k = 0; k < exports->NumberOfFunctions; ++k) {
        const DWORD rva = functions[k];
        EXPECT_NE(rva, 0u) << "ordinal " << k + 1;
        EXPECT_FALSE(rva >= directory.VirtualAddress &&
                     rva < directory.VirtualAddress + directory.Size)
            << "ordinal " << k + 1 << " is forwarded";
        bool inCode = false;
        for (WORD s = 0; s < nt->FileHeader.NumberOfSections; ++s) {
            const DWORD start = sections[s].VirtualAddress;
            if (rva >= start && rva < start + sections[s].Misc.VirtualSize) {
                inCode = (sections[s].Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
            }
        }
        EXPECT_TRUE(inCode) << "ordinal " << k + 1 << " does not point at code";
        EXPECT_EQ(static_cast<const void*>(base + rva),
                  codeAddress(GetProcAddress(loaded().module, MAKEINTRESOURCEA(k + 1))))
            << "ordinal " << k + 1;
    }
}

TEST_F(HostExportTable, OrdinalAndNameLeadToTheSameFunction) {
    const VerrinExports byOrdinal = resolveByOrdinal(loaded().module);
    for (int ordinal = 1; ordinal <= kExportCount; ++ordinal) {
        EXPECT_EQ(exportAddress(byOrdinal, ordinal), exportAddress(dll, ordinal))
            << kExportNames[ordinal - 1];
    }
    EXPECT_EQ(GetProcAddress(loaded().module, MAKEINTRESOURCEA(17)), nullptr);
    EXPECT_EQ(GetProcAddress(loaded().module, "KovaGetVersion"), nullptr);
    ASSERT_NE(byOrdinal.GetVersionDLL, nullptr);
    EXPECT_EQ(byOrdinal.GetVersionDLL(), VERRIN_VERSION);
}

// ---------------------------------------------------------------------------
// Calling convention
// ---------------------------------------------------------------------------

using HostCdeclCalls = HostTest;

std::uint32_t word(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

void doubleWords(double value, std::uint32_t words[2]) { std::memcpy(words, &value, 8); }

// Makes the call and checks what every call must leave as it was.
CdeclCall callChecked(const void* function, const std::vector<std::uint32_t>& arguments,
                      bool returnsDouble, const char* name) {
    CdeclCall call;
    call.function = function;
    call.arguments = arguments.data();
    call.argumentWords = static_cast<std::uint32_t>(arguments.size());
    call.returnsDouble = returnsDouble ? 1u : 0u;
    callCdecl(call);
    EXPECT_EQ(call.stackShift, 0) << name << " moved ESP by " << call.stackShift << " bytes";
    EXPECT_EQ(call.clobbered, 0u) << name << " did not preserve EBX/ESI/EDI (bits "
                                  << call.clobbered << ")";
    EXPECT_TRUE(x87StackClean(call)) << name << " left the x87 stack unbalanced (status "
                                     << std::hex << call.x87Status << std::dec << ")";
    return call;
}

TEST_F(HostCdeclCalls, EveryExportLeavesTheStackAndPreservedRegistersAsTheyWere) {
    HostEvent listDone, arrayDone;
    const BallValues probe = startProbe(geometry);
    const BallValues sphere = startSphere(geometry);
    const char* noName = "";

    // The two calibrate calls get no readings, so their workers end at once.
    {
        const CdeclCall call =
            callChecked(exportAddress(dll, 1),
                        {7u, 0u, word(listDone.handle()), 0u, word(&probe), word(&sphere)}, false,
                        kExportNames[0]);
        EXPECT_EQ(call.eax, 1u);
        EXPECT_TRUE(listDone.waitDone());
    }
    {
        const CdeclCall call =
            callChecked(exportAddress(dll, 2),
                        {7u, 0u, word(arrayDone.handle()), 0u, 0u, word(&probe), word(&sphere)},
                        false, kExportNames[1]);
        EXPECT_EQ(call.eax, 1u);
        EXPECT_TRUE(arrayDone.waitDone());
    }

    for (int ordinal : {3, 4}) {
        double values[3] = {NAN, NAN, NAN};
        double expected[3] = {};
        (ordinal == 3 ? dll.GetCurrentProbeValues : dll.GetCurrentSphereValues)(expected);
        const CdeclCall call = callChecked(exportAddress(dll, ordinal), {word(values)}, false,
                                           kExportNames[ordinal - 1]);
        EXPECT_EQ(call.eax, 1u) << kExportNames[ordinal - 1];
        for (int k = 0; k < 3; ++k) EXPECT_EQ(values[k], expected[k]) << kExportNames[ordinal - 1];
    }

    // A double comes back in ST0: the thunk pops it from there (a fault if the
    // callee pushed nothing) and it must be what the compiler's own call gets.
    const VerrinGetCurrentProbe2SigmaFn getters[] = {
        dll.GetCurrentProbe2Sigma,    dll.GetCurrentSphere2Sigma,   dll.GetCurrentProbeMaxError,
        dll.GetCurrentSphereMaxError, dll.GetCurrentProbeMinError,  dll.GetCurrentSphereMinError,
        dll.GetCurrentProbeMaxAdjust, dll.GetCurrentSphereMaxAdjust};
    for (int ordinal = 5; ordinal <= 12; ++ordinal) {
        const CdeclCall call =
            callChecked(exportAddress(dll, ordinal), {}, true, kExportNames[ordinal - 1]);
        const double expected = getters[ordinal - 5]();
        EXPECT_EQ(std::memcmp(&call.st0, &expected, sizeof(double)), 0)
            << kExportNames[ordinal - 1] << ": " << call.st0 << " instead of " << expected;
    }

    for (int ordinal : {13, 14}) {
        callChecked(exportAddress(dll, ordinal), {word(noName)}, false, kExportNames[ordinal - 1]);
    }

    std::uint32_t accuracy[2];
    doubleWords(0.005, accuracy);
    callChecked(exportAddress(dll, 15), {accuracy[0], accuracy[1]}, false, kExportNames[14]);

    const CdeclCall version = callChecked(exportAddress(dll, 16), {}, false, kExportNames[15]);
    EXPECT_EQ(version.eax, static_cast<std::uint32_t>(VERRIN_VERSION));
}

// The target accuracy is the one argument that takes two stack slots; both
// halves must arrive. With 0 every solve stops after its first pass and no
// final sphere solve runs, so the sphere centre stays off; with 0.005 the same
// readings calibrate to the truth.
TEST_F(HostCdeclCalls, TargetAccuracyArrivesAsAWholeDouble) {
    const auto readings = makeReadings(geometry, 60);
    std::uint32_t words[2];
    Outcome outcome;

    doubleWords(0.0, words);
    callChecked(exportAddress(dll, 15), {words[0], words[1]}, false, kExportNames[14]);
    ASSERT_TRUE(
        calibrateArray(dll, readings, startProbe(geometry), startSphere(geometry), outcome));
    EXPECT_GT(distance(outcome.sphere, geometry.sphere), 1e-4);

    doubleWords(0.005, words);
    callChecked(exportAddress(dll, 15), {words[0], words[1]}, false, kExportNames[14]);
    ASSERT_TRUE(
        calibrateArray(dll, readings, startProbe(geometry), startSphere(geometry), outcome));
    EXPECT_LT(distance(outcome.sphere, geometry.sphere), 1e-6);
    EXPECT_LE(outcome.probe2Sigma, 0.005);
}

// ---------------------------------------------------------------------------
// Calibrations
// ---------------------------------------------------------------------------

class HostCalibration : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        dll.SetTargetAccuracy(0.005);
    }

    // Long enough that it is surely still running when the host acts: 500
    // noisy readings, whose fit needs refinement solves over every reading.
    std::vector<ReadingRecord> longReadings() const { return makeReadings(geometry, 500, 0.01); }

    // The long calibration run to its end without interference, once.
    const Outcome& longReference() {
        static Outcome reference;
        static bool done = false;
        if (!done) {
            done = calibrateArray(dll, longReadings(), startProbe(geometry), startSphere(geometry),
                                  reference);
        }
        EXPECT_TRUE(done);
        return reference;
    }

    void expectNearTruth(const Outcome& outcome, double tolerance) const {
        EXPECT_LE(outcome.probe2Sigma, 0.005);
        EXPECT_GE(outcome.probe2Sigma, 0.0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(outcome.probe[k], geometry.probe[k], tolerance) << "probe " << k;
            EXPECT_NEAR(outcome.sphere[k], geometry.sphere[k], tolerance) << "sphere " << k;
        }
    }
};

TEST_F(HostCalibration, ArrayOfReadingsReachesTheTargetAndRecoversOffsetAndCentre) {
    const auto readings = makeReadings(geometry, 60);
    Outcome outcome;
    ASSERT_TRUE(
        calibrateArray(dll, readings, startProbe(geometry), startSphere(geometry), outcome));
    expectNearTruth(outcome, 1e-6);
}

// The list carries single precision, so it cannot give the truth to 1e-6;
// it must give exactly what an array of the same values widened gives. The
// hostData words hold junk that must make no difference.
TEST_F(HostCalibration, ListOfReadingsGivesWhatAnArrayOfTheSameValuesGives) {
    const auto nodes = asNodes(makeReadings(geometry, 60));
    const BallValues probe = startProbe(geometry);
    const BallValues sphere = startSphere(geometry);

    HostEvent done;
    ASSERT_EQ(startList(dll, nullptr, done.handle(), nodes.data(), probe, sphere), 1);
    ASSERT_TRUE(done.waitDone());
    const Outcome fromList = readOutcome(dll);
    expectNearTruth(fromList, 1e-3);

    Outcome fromArray;
    ASSERT_TRUE(calibrateArray(dll, widened(nodes), probe, sphere, fromArray));
    EXPECT_EQ(fromList, fromArray);
}

// No readings: the worker still ends by setting done, and the results of the
// previous calibration stay as they were.
TEST_F(HostCalibration, DoneIsSignalledWhenThereIsNothingToCalibrate) {
    Outcome before;
    ASSERT_TRUE(calibrateArray(dll, makeReadings(geometry, 60), startProbe(geometry),
                               startSphere(geometry), before));
    const auto readings = makeReadings(geometry, 10);
    const BallValues otherProbe{5.0, 5.0, 100.0, 1.0};
    const BallValues otherSphere{0.0, 0.0, 0.0, 10.0};

    struct Case {
        const char* name;
        bool list;
        const ReadingRecord* array;
        int count;
    };
    const Case cases[] = {{"null list", true, nullptr, 0},
                          {"null array", false, nullptr, 10},
                          {"count 0", false, readings.data(), 0},
                          {"negative count", false, readings.data(), -3}};
    for (const Case& c : cases) {
        HostEvent done;
        const int started = c.list ? dll.SphereCalibrate(0, nullptr, done.handle(), nullptr,
                                                         &otherProbe, &otherSphere)
                                   : dll.VerrinCalibrate(0, nullptr, done.handle(), c.array,
                                                         c.count, &otherProbe, &otherSphere);
        EXPECT_EQ(started, 1) << c.name;
        EXPECT_TRUE(done.waitDone()) << c.name;
        EXPECT_EQ(readOutcome(dll), before) << c.name;
    }
}

// While the long calibration runs: both calibrate forms are refused without
// touching the events they were given, the getters can be read all along,
// and the run ends with the results of its own readings.
TEST_F(HostCalibration, WhileOneRunsAnotherIsRefusedAndTheGettersStayPlausible) {
    const auto readings = longReadings();
    const auto otherReadings = makeReadings(geometry, 60);
    const auto otherNodes = asNodes(otherReadings);
    const BallValues otherProbe{0.0, 0.0, 80.0, 2.0};
    const BallValues otherSphere{-50.0, 10.0, 0.0, 12.7};
    HostEvent abort, done, otherAbort, otherDone;

    ASSERT_EQ(startArray(dll, abort.handle(), done.handle(), readings, startProbe(geometry),
                         startSphere(geometry)),
              1);
    EXPECT_EQ(dll.VerrinCalibrate(0, otherAbort.handle(), otherDone.handle(), otherReadings.data(),
                                  60, &otherProbe, &otherSphere),
              0);
    EXPECT_EQ(dll.SphereCalibrate(0, otherAbort.handle(), otherDone.handle(), otherNodes.data(),
                                  &otherProbe, &otherSphere),
              0);

    int polls = 0;
    while (!done.isSet()) {
        const Outcome now = readOutcome(dll);
        ++polls;
        const double lengths[] = {now.probe[0],       now.probe[1],       now.probe[2],
                                  now.sphere[0],      now.sphere[1],      now.sphere[2],
                                  now.probeMaxError,  now.sphereMaxError, now.probeMinError,
                                  now.sphereMinError, now.probeMaxAdjust, now.sphereMaxAdjust,
                                  now.probe2Sigma,    now.sphere2Sigma};
        for (double v : lengths) {
            ASSERT_TRUE(std::isfinite(v)) << "poll " << polls;
            ASSERT_LT(std::fabs(v), 1000.0) << "poll " << polls;
        }
        // -1 only before a first solver pass has ever run.
        ASSERT_TRUE(now.probe2Sigma >= 0.0 || now.probe2Sigma == -1.0) << now.probe2Sigma;
        ASSERT_TRUE(now.sphere2Sigma >= 0.0 || now.sphere2Sigma == -1.0) << now.sphere2Sigma;
        ASSERT_GE(now.probeMaxAdjust, 0.0);
        ASSERT_GE(now.sphereMaxAdjust, 0.0);
        if (polls % 64 == 0) Sleep(1);
    }
    EXPECT_GT(polls, 0);
    ASSERT_TRUE(done.waitDone());

    EXPECT_FALSE(otherDone.isSet());
    const Outcome outcome = readOutcome(dll);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(outcome.probe[k], geometry.probe[k], 0.01) << "probe " << k;
        EXPECT_NEAR(outcome.sphere[k], geometry.sphere[k], 0.01) << "sphere " << k;
    }
    EXPECT_NEAR(outcome.probe2Sigma, 0.02, 0.005);
}

// The abort is given once the run has visibly reached its refinement (the
// probe fit below 0.1), which takes a long while over 500 readings: the run
// must stop there instead of running to the end it reaches undisturbed.
TEST_F(HostCalibration, AbortDuringALongCalibrationEndsItAndDoneIsStillSignalled) {
    const Outcome& reference = longReference();
    const auto readings = longReadings();
    HostEvent abort, done;
    const double fitBefore = dll.GetCurrentProbe2Sigma();
    ASSERT_EQ(startArray(dll, abort.handle(), done.handle(), readings, startProbe(geometry),
                         startSphere(geometry)),
              1);
    bool sawStart = false;
    while (!done.isSet()) {
        const double fit = dll.GetCurrentProbe2Sigma();
        if (fit != fitBefore) sawStart = true;
        if (sawStart && fit < 0.1) break;
        Sleep(1);
    }
    ASSERT_FALSE(done.isSet()) << "the calibration ended before it could be aborted";
    abort.set();
    ASSERT_TRUE(done.waitDone());
    EXPECT_NE(readOutcome(dll), reference);
    EXPECT_TRUE(std::isfinite(dll.GetCurrentProbe2Sigma()));
}

// An abort that is set before the start lets the first solve make one pass
// and no more: the probe fit then describes the starting values, and the
// offset has moved once, not been halved or refined by later passes.
TEST_F(HostCalibration, AbortSetBeforeTheStartEndsAfterTheFirstSolverPass) {
    const auto readings = makeReadings(geometry, 60);
    const BallValues probe = startProbe(geometry);
    const BallValues sphere = startSphere(geometry);

    HostEvent abort(true);
    Outcome aborted;
    ASSERT_TRUE(calibrateArray(dll, readings, probe, sphere, aborted, abort.handle()));
    EXPECT_GT(aborted.probe2Sigma, 0.1);
    const double start[3] = {probe.x, probe.y, probe.z};
    EXPECT_LT(distance(aborted.probe, start), 5.0);

    // The same readings run undisturbed from the same start.
    Outcome undisturbed;
    ASSERT_TRUE(calibrateArray(dll, readings, probe, sphere, undisturbed));
    expectNearTruth(undisturbed, 1e-6);

    // A second aborted run repeats the first exactly, in what it computes: no
    // sphere solve runs, so the sphere statistics are left from before.
    Outcome again;
    ASSERT_TRUE(calibrateArray(dll, readings, probe, sphere, again, abort.handle()));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(again.probe[k], aborted.probe[k]);
        EXPECT_EQ(again.sphere[k], aborted.sphere[k]);
    }
    EXPECT_EQ(again.probe2Sigma, aborted.probe2Sigma);
    EXPECT_EQ(again.probeMaxAdjust, aborted.probeMaxAdjust);
    EXPECT_EQ(again.sphere2Sigma, undisturbed.sphere2Sigma);
}

// ---------------------------------------------------------------------------
// Log files
// ---------------------------------------------------------------------------

// "%+lf " repeated count times, and nothing else.
bool isValueLine(const std::string& line, int count, std::vector<double>* values = nullptr) {
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (at >= line.size() || (line[at] != '+' && line[at] != '-')) return false;
        std::size_t end = at + 1;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
        if (end == at + 1 || end >= line.size() || line[end] != '.') return false;
        for (int d = 1; d <= 6; ++d) {
            if (end + d >= line.size() || line[end + d] < '0' || line[end + d] > '9') return false;
        }
        end += 7;
        if (end >= line.size() || line[end] != ' ') return false;
        if (values != nullptr)
            values->push_back(std::strtod(line.substr(at, end - at).c_str(), nullptr));
        at = end + 1;
    }
    return at == line.size();
}

struct ModelFigures {
    const char* label;  // "PROBE" or "SPHERE"
    double values[3];
    double twoSigma, minError, maxError;
};

// Reads one model's log: CRLF line ends only, then the sections of the last
// pass in order, then the result line, checked against the getters' figures.
void expectLog(const std::string& bytes, int observations, const ModelFigures& figures) {
    SCOPED_TRACE(figures.label);
    ASSERT_FALSE(bytes.empty()) << "no log written";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
        }
        if (bytes[i] == '\r') {
            ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "bare CR at byte " << i;
        }
    }
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\r\n");

    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find("\r\n", at);
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    std::size_t next = 0;
    auto line = [&]() -> std::string { return next < lines.size() ? lines[next++] : "<end>"; };
    auto expectLine = [&](const std::string& expected) {
        const std::size_t number = next + 1;
        EXPECT_EQ(line(), expected) << "line " << number;
    };

    int passes = 0;
    char rest = 0;
    const std::string header = line();
    EXPECT_EQ(std::sscanf(header.c_str(), "Total # of Passes: %d%c", &passes, &rest), 1) << header;
    EXPECT_GE(passes, 1);
    EXPECT_EQ(header, "Total # of Passes: " + std::to_string(passes));

    expectLine("");
    expectLine("ERROR");
    std::vector<double> residuals;
    for (int o = 0; o < observations; ++o) {
        const std::string l = line();
        ASSERT_TRUE(isValueLine(l, 1, &residuals)) << "residual " << o << ": " << l;
    }
    expectLine("");
    expectLine("SENSITIVITY COEFFICIENTS");
    for (int o = 0; o < observations; ++o) {
        const std::string l = line();
        ASSERT_TRUE(isValueLine(l, 3)) << "derivatives " << o << ": " << l;
    }
    expectLine("");
    expectLine("ANSWER");
    {
        const std::string l = line();
        EXPECT_TRUE(isValueLine(l, 3)) << l;
    }
    expectLine("");
    expectLine("RESULTS");
    expectLine("2Sigma:      " + format("%+lf", figures.twoSigma));
    expectLine("Min Error:   " + format("%+lf", figures.minError));
    expectLine("Max Error:   " + format("%+lf", figures.maxError));
    expectLine("(Max-Min)/2: " + format("%+lf", (figures.maxError - figures.minError) * 0.5));
    expectLine("");
    expectLine("");
    expectLine("");
    char result[200];
    std::snprintf(result, sizeof result, "%s: X:%lf, Y:%lf, Z:%lf, E:%lf", figures.label,
                  figures.values[0], figures.values[1], figures.values[2], figures.twoSigma);
    expectLine(result);
    EXPECT_EQ(next, lines.size()) << "more after the result line";

    // The extremes are those of the residuals listed (rounding keeps order).
    ASSERT_EQ(residuals.size(), static_cast<std::size_t>(observations));
    double largest = residuals[0], smallest = residuals[0];
    for (double r : residuals) {
        largest = std::max(largest, r);
        smallest = std::min(smallest, r);
    }
    EXPECT_EQ(format("%+lf", largest), format("%+lf", figures.maxError));
    EXPECT_EQ(format("%+lf", smallest), format("%+lf", figures.minError));
}

using HostLogFiles = HostCalibration;

TEST_F(HostLogFiles, BothLogsHoldTheLastPassInCrlfLinesAndEndWithTheResults) {
    ScratchFolder folder("host-logs");
    const std::string probeLog = folder.file("probe.log");
    const std::string sphereLog = folder.file("sphere.log");
    dll.SetProbeLogFileName(probeLog.c_str());
    dll.SetSphereLogFileName(sphereLog.c_str());

    // Noisy readings, so that residuals, adjustments and statistics are not
    // all zero.
    const auto readings = makeReadings(geometry, 60, 0.01);
    Outcome outcome;
    const bool ran =
        calibrateArray(dll, readings, startProbe(geometry), startSphere(geometry), outcome);
    dll.SetProbeLogFileName("");
    dll.SetSphereLogFileName("");
    ASSERT_TRUE(ran);

    const ModelFigures probe{"PROBE",
                             {outcome.probe[0], outcome.probe[1], outcome.probe[2]},
                             outcome.probe2Sigma,
                             outcome.probeMinError,
                             outcome.probeMaxError};
    const ModelFigures sphere{"SPHERE",
                              {outcome.sphere[0], outcome.sphere[1], outcome.sphere[2]},
                              outcome.sphere2Sigma,
                              outcome.sphereMinError,
                              outcome.sphereMaxError};
    expectLog(readBytes(probeLog), 60, probe);
    expectLog(readBytes(sphereLog), 60, sphere);
}

}  // namespace
}  // namespace verrin_test
