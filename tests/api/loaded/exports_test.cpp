// The exports' behaviour as a host that loads the library at run time sees
// it, one list for both builds: libverrin.so through dlopen and dlsym,
// Verrin.dll through LoadLibraryW and GetProcAddress (and, where only the DLL
// has them, its export table by ordinal and its calls through cdecl pointers).
// Nothing here links against the library; the events are the library's own on
// Linux, CreateEventW's on Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>

#include "cdecl_call.h"
#endif
#include "host_session.h"
#include "support/scratch_folder.h"

namespace verrin_test {
namespace {

struct Loaded {
    LibraryHandle library = nullptr;
    std::string error;
    VerrinExports dll;
};

// The library stays loaded for the whole program: every test shares its one
// calibration context, as the calibrations of one host process do.
const Loaded& loaded() {
    static const Loaded instance = [] {
        Loaded l;
        l.library = loadLibrary(VERRIN_LIBRARY_PATH);
        if (l.library == nullptr) {
            l.error = loaderError();
        } else {
            l.dll = resolveByName(l.library);
        }
        return l;
    }();
    return instance;
}

class LoadedLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(loaded().library, nullptr)
            << "cannot load " << VERRIN_LIBRARY_PATH << ": " << loaded().error;
        ASSERT_EQ(unresolved(dll), "") << "not found by name";
    }
    const VerrinExports& dll = loaded().dll;
    const Geometry geometry;
};

double distance(const double a[3], const double b[3]) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

[[maybe_unused]] double distance(const double a[3], const BallValues& b) {
    const double centre[3] = {b.x, b.y, b.z};
    return distance(a, centre);
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// ---------------------------------------------------------------------------
// Export table
// ---------------------------------------------------------------------------

using ExportTable = LoadedLibraryTest;

// Each name of the one list (the fixture has found them all) leads to a
// function of its own, and a name that is not in the list leads nowhere.
TEST_F(ExportTable, EveryNameOfTheListLeadsToItsOwnFunctionAndNoOtherNameResolves) {
    std::vector<const void*> seen;
    for (int ordinal = 1; ordinal <= kExportCount; ++ordinal) {
        const void* function = exportAddress(dll, ordinal);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), function), seen.end())
            << kExportNames[ordinal - 1] << " shares its address";
        seen.push_back(function);
    }
    EXPECT_EQ(symbolAddress(loaded().library, "KovaGetVersion"), nullptr);
    EXPECT_EQ(dll.GetVersionDLL(), VERRIN_VERSION);
}

#if defined(_WIN32)
TEST_F(ExportTable, HoldsExactlyTheSixteenNamedFunctionsAtOrdinalsOneToSixteen) {
    const auto* base = reinterpret_cast<const unsigned char*>(loaded().library);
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
                  codeAddress(GetProcAddress(loaded().library, MAKEINTRESOURCEA(k + 1))))
            << "ordinal " << k + 1;
    }
}

TEST_F(ExportTable, OrdinalAndNameLeadToTheSameFunction) {
    const VerrinExports byOrdinal = resolveByOrdinal(loaded().library);
    for (int ordinal = 1; ordinal <= kExportCount; ++ordinal) {
        EXPECT_EQ(exportAddress(byOrdinal, ordinal), exportAddress(dll, ordinal))
            << kExportNames[ordinal - 1];
    }
    EXPECT_EQ(GetProcAddress(loaded().library, MAKEINTRESOURCEA(17)), nullptr);
    ASSERT_NE(byOrdinal.GetVersionDLL, nullptr);
    EXPECT_EQ(byOrdinal.GetVersionDLL(), VERRIN_VERSION);
}

// ---------------------------------------------------------------------------
// Calling convention (32-bit x86)
// ---------------------------------------------------------------------------

using CdeclCalls = LoadedLibraryTest;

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

TEST_F(CdeclCalls, EveryExportLeavesTheStackAndPreservedRegistersAsTheyWere) {
    HostEvent listDone(dll), arrayDone(dll);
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
TEST_F(CdeclCalls, TargetAccuracyArrivesAsAWholeDouble) {
    const auto readings = spreadReadings(geometry, 60);
    std::uint32_t words[2];
    Results outcome;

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
    EXPECT_LE(outcome.probeTwoSigma, 0.005);
}

#endif  // _WIN32

// ---------------------------------------------------------------------------
// Calibrations
// ---------------------------------------------------------------------------

class Calibration : public LoadedLibraryTest {
protected:
    void SetUp() override {
        LoadedLibraryTest::SetUp();
        if (HasFatalFailure()) return;
        dll.SetTargetAccuracy(0.005);
    }
    void TearDown() override {
        if (!unresolved(dll).empty()) return;
        dll.SetProbeLogFileName("");
        dll.SetSphereLogFileName("");
        dll.SetTargetAccuracy(0.005);
    }

    void expectNearTruth(const Results& results, double tolerance) const {
        EXPECT_LE(results.probeTwoSigma, 0.005);
        EXPECT_GE(results.probeTwoSigma, 0.0);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(results.probe[k], coordinate(geometry.probe, k), tolerance)
                << "probe " << k;
            EXPECT_NEAR(results.sphere[k], coordinate(geometry.sphere, k), tolerance)
                << "sphere " << k;
        }
    }
};

// The list carries single precision, so it cannot give the truth to 1e-6.
TEST_F(Calibration, EitherFormReachesTheTargetAndRecoversOffsetAndCentre) {
    const auto readings = spreadReadings(geometry, 60);
    const auto nodes = asNodes(readings);
    const struct {
        const char* form;
        bool list;
        double tolerance;
    } cases[] = {{"array", false, 1e-6}, {"list", true, 1e-3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        Results results;
        ASSERT_TRUE(c.list ? calibrateList(dll, nodes.data(), startProbe(geometry),
                                           startSphere(geometry), results)
                           : calibrateArray(dll, readings, startProbe(geometry),
                                            startSphere(geometry), results));
        expectNearTruth(results, c.tolerance);
    }
}

// A list gives exactly what an array of the same values widened gives; the
// reserved argument and the nodes' hostData words (junk here) make no
// difference.
TEST_F(Calibration, ListGivesBitForBitWhatAnArrayOfTheSameValuesGives) {
    const struct {
        const char* name;
        std::vector<ReadingRecord> readings;
    } cases[] = {{"exact, 60", spreadReadings(geometry, 60)},
                 {"noisy, 40", spreadReadings(geometry, 40, 0.01, 3)}};
    const BallValues probe = startProbe(geometry);
    const BallValues sphere = startSphere(geometry);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plain = asList(c.readings);
        Results fromList;
        ASSERT_TRUE(calibrateList(dll, plain.data(), probe, sphere, fromList));

        Results fromArray;
        ASSERT_TRUE(calibrateArray(dll, widened(plain), probe, sphere, fromArray));
        EXPECT_EQ(fromArray, fromList);

        const auto junk = asNodes(c.readings);
        HostEvent done(dll);
        ASSERT_EQ(dll.SphereCalibrate(12345, nullptr, done.handle(), junk.data(), &probe, &sphere),
                  1);
        ASSERT_TRUE(done.wait(doneTimeoutMs));
        EXPECT_EQ(readResults(dll), fromList);
    }
}

// 500 readings with a target so loose that one pass and the last sphere solve
// end the calibration: cheap enough to repeat, and deterministic.
class Capacity : public Calibration {
protected:
    void SetUp() override {
        Calibration::SetUp();
        if (HasFatalFailure()) return;
        dll.SetTargetAccuracy(1000.0);
    }
    std::vector<ReadingRecord> readings_ = spreadReadings(geometry, 500, 0.02, 9);
    const BallValues probe_ = startProbe(geometry);
    const BallValues sphere_ = startSphere(geometry);
};

TEST_F(Capacity, ArrayCountAbove500UsesTheFirst500Only) {
    Results reference;
    ASSERT_TRUE(calibrateArray(dll, readings_, probe_, sphere_, reference));
    // Exactly 500 records in memory: reading a 501st would be out of bounds.
    HostEvent done(dll);
    ASSERT_EQ(
        dll.VerrinCalibrate(0, nullptr, done.handle(), readings_.data(), 600, &probe_, &sphere_),
        1);
    ASSERT_TRUE(done.wait(doneTimeoutMs));
    EXPECT_EQ(readResults(dll), reference);
}

TEST_F(Capacity, ListOfMoreThan500NodesUsesTheFirst500Only) {
    auto list = asList(readings_);
    Results reference;
    ASSERT_TRUE(calibrateList(dll, list.data(), probe_, sphere_, reference));

    const float nanF = std::numeric_limits<float>::quiet_NaN();
    ReadingNode poison{nanF, nanF, nanF, nanF, nanF, nanF, 0u, nullptr};
    list.back().next = &poison;
    Results withMore;
    ASSERT_TRUE(calibrateList(dll, list.data(), probe_, sphere_, withMore));
    EXPECT_EQ(withMore, reference);
}

// Three nodes in a ring: the worker visits 500 nodes and stops, as if given
// the three over and over in an array of 500.
TEST_F(Capacity, ListThatLoopsBackOnItselfStopsAt500Nodes) {
    auto ring = asList(std::vector<ReadingRecord>(readings_.begin(), readings_.begin() + 3));
    ring.back().next = &ring.front();
    Results fromRing;
    ASSERT_TRUE(calibrateList(dll, ring.data(), probe_, sphere_, fromRing));

    const std::vector<ReadingRecord> three = widened(ring);
    std::vector<ReadingRecord> repeated;
    for (int i = 0; i < 500; ++i) repeated.push_back(three[static_cast<std::size_t>(i % 3)]);
    Results fromArray;
    ASSERT_TRUE(calibrateArray(dll, repeated, probe_, sphere_, fromArray));
    EXPECT_EQ(fromRing, fromArray);
}

// No readings: the worker still ends by setting done, and the results of the
// previous calibration stay as they were.
TEST_F(Calibration, DoneIsSignalledWhenThereIsNothingToCalibrate) {
    Results before;
    ASSERT_TRUE(calibrateArray(dll, spreadReadings(geometry, 60), startProbe(geometry),
                               startSphere(geometry), before));
    const auto readings = spreadReadings(geometry, 10);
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
                          {"negative count", false, readings.data(), -5}};
    for (const Case& c : cases) {
        HostEvent done(dll);
        const int started = c.list ? dll.SphereCalibrate(0, nullptr, done.handle(), nullptr,
                                                         &otherProbe, &otherSphere)
                                   : dll.VerrinCalibrate(0, nullptr, done.handle(), c.array,
                                                         c.count, &otherProbe, &otherSphere);
        EXPECT_EQ(started, 1) << c.name;
        EXPECT_TRUE(done.wait(doneTimeoutMs)) << c.name;
        EXPECT_EQ(readResults(dll), before) << c.name;
    }
}

TEST_F(Calibration, NullBallValuesRefuseAndStartNothing) {
    const auto readings = spreadReadings(geometry, 20);
    const BallValues probe = startProbe(geometry);
    const BallValues sphere = startSphere(geometry);
    Results idle;
    ASSERT_TRUE(calibrateList(dll, nullptr, probe, sphere, idle));  // the library is idle now
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    HostEvent done(dll);
    EXPECT_EQ(dll.VerrinCalibrate(0, nullptr, done.handle(), readings.data(), 20, nullptr, &sphere),
              0);
    EXPECT_EQ(dll.VerrinCalibrate(0, nullptr, done.handle(), readings.data(), 20, &probe, nullptr),
              0);
    EXPECT_EQ(dll.SphereCalibrate(0, nullptr, done.handle(), nullptr, nullptr, &sphere), 0);
    EXPECT_EQ(dll.SphereCalibrate(0, nullptr, done.handle(), nullptr, &probe, nullptr), 0);
    // Nothing started: done stays clear and the next real call is accepted at once.
    EXPECT_FALSE(done.wait(100));
    EXPECT_EQ(dll.SphereCalibrate(0, nullptr, done.handle(), nullptr, &probe, &sphere), 1);
    EXPECT_TRUE(done.wait(doneTimeoutMs));
}

TEST_F(Calibration, NullDoneEventIsAllowed) {
    const auto readings = spreadReadings(geometry, 20, 0.01, 7);
    const BallValues probe = startProbe(geometry);
    const BallValues sphere = startSphere(geometry);
    ASSERT_EQ(dll.VerrinCalibrate(0, nullptr, nullptr, readings.data(), 20, &probe, &sphere), 1);
    // The worker ends on its own; then the library takes the next calibration.
    // With no done event to wait for, a host can only try again.
    HostEvent done(dll);
    int started = 0;
    for (int attempt = 0; attempt < 60000 && started == 0; ++attempt) {
        started = dll.SphereCalibrate(0, nullptr, done.handle(), nullptr, &probe, &sphere);
        if (started == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(started, 1);
    EXPECT_TRUE(done.wait(doneTimeoutMs));
}

TEST_F(Calibration, ReadingsThatAreNotNumbersStillEndNormally) {
    auto readings = spreadReadings(geometry, 20, 0.01, 8);
    readings[3].x = std::numeric_limits<double>::quiet_NaN();
    readings[7].angle2 = std::numeric_limits<double>::infinity();
    Results results;
    ASSERT_TRUE(
        calibrateArray(dll, readings, startProbe(geometry), startSphere(geometry), results));
    EXPECT_FALSE(results.probeTwoSigma >= 0.0 && results.probeTwoSigma <= 0.005);
}

// While the long calibration runs: both calibrate forms are refused without
// touching the events they were given, the getters can be read all along,
// and the run ends with the results it reaches undisturbed (run afterwards,
// so that the first run is not replayed from it).
TEST_F(Calibration, WhileOneRunsAnotherIsRefusedAndTheGettersStayPlausible) {
    // From the results of a good calibration, which the getters show first.
    Results start;
    ASSERT_TRUE(calibrateArray(dll, spreadReadings(geometry, 60), startProbe(geometry),
                               startSphere(geometry), start));
    const auto readings = spreadReadings(geometry, 500, 0.01);
    const auto otherReadings = spreadReadings(geometry, 60);
    const auto otherNodes = asNodes(otherReadings);
    const BallValues otherProbe{0.0, 0.0, 80.0, 2.0};
    const BallValues otherSphere{-50.0, 10.0, 0.0, 12.7};
    HostEvent abort(dll), done(dll), otherAbort(dll), otherDone(dll);

    ASSERT_EQ(startArray(dll, abort.handle(), done.handle(), readings, startProbe(geometry),
                         startSphere(geometry)),
              1);
    EXPECT_EQ(dll.VerrinCalibrate(0, otherAbort.handle(), otherDone.handle(), otherReadings.data(),
                                  60, &otherProbe, &otherSphere),
              0);
    EXPECT_EQ(dll.SphereCalibrate(0, otherAbort.handle(), otherDone.handle(), otherNodes.data(),
                                  &otherProbe, &otherSphere),
              0);

    // What the getters show, until the run ends: it reads the readings till then.
    int polls = 0;
    std::string implausible;
    while (!done.isSet()) {
        const Results now = readResults(dll);
        ++polls;
        const double lengths[] = {now.probe[0],       now.probe[1],       now.probe[2],
                                  now.sphere[0],      now.sphere[1],      now.sphere[2],
                                  now.probeMaxError,  now.sphereMaxError, now.probeMinError,
                                  now.sphereMinError, now.probeMaxAdjust, now.sphereMaxAdjust,
                                  now.probeTwoSigma,  now.sphereTwoSigma};
        bool plausible = true;
        for (double v : lengths) plausible = plausible && std::isfinite(v) && std::fabs(v) < 1000.0;
        // -1 only before a first solver pass has ever run.
        plausible = plausible && (now.probeTwoSigma >= 0.0 || now.probeTwoSigma == -1.0) &&
                    (now.sphereTwoSigma >= 0.0 || now.sphereTwoSigma == -1.0) &&
                    now.probeMaxAdjust >= 0.0 && now.sphereMaxAdjust >= 0.0;
        if (!plausible && implausible.empty()) {
            implausible = "poll " + std::to_string(polls) + ": " + ::testing::PrintToString(now);
        }
        if (polls % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done.wait(doneTimeoutMs));
    EXPECT_GT(polls, 0);
    EXPECT_EQ(implausible, "");

    EXPECT_FALSE(otherDone.isSet());
    EXPECT_FALSE(otherAbort.isSet());
    const Results results = readResults(dll);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(results.probe[k], coordinate(geometry.probe, k), 0.01) << "probe " << k;
        EXPECT_NEAR(results.sphere[k], coordinate(geometry.sphere, k), 0.01) << "sphere " << k;
    }
    EXPECT_NEAR(results.probeTwoSigma, 0.02, 0.005);
    Results undisturbed;
    ASSERT_TRUE(
        calibrateArray(dll, readings, startProbe(geometry), startSphere(geometry), undisturbed));
    EXPECT_EQ(results, undisturbed);
}

// The abort is given once the run has visibly reached its refinement (the
// probe log appears when the first probe solve ends, its fit below 0.1): the
// run must stop there instead of running to the end it reaches undisturbed,
// and still set done. Each run has readings of its own, so that nothing of it
// is replayed from an earlier one. A run takes milliseconds, so a busy
// machine may let one end before the abort is given; a few are tried, and a
// library that misses the abort fails them all.
TEST_F(Calibration, AbortDuringALongCalibrationEndsItAndDoneIsStillSignalled) {
    ScratchFolder folder("abort-during");
    bool stoppedEarly = false;
    for (std::uint32_t seed = 21; seed < 26 && !stoppedEarly; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const auto readings = spreadReadings(geometry, 500, 0.01, seed);
        const std::string probeLog = folder.file("probe-" + std::to_string(seed) + ".log");
        dll.SetProbeLogFileName(probeLog.c_str());
        HostEvent abort(dll), done(dll);
        ASSERT_EQ(startArray(dll, abort.handle(), done.handle(), readings, startProbe(geometry),
                             startSphere(geometry)),
                  1);
        // Waiting asleep leaves the processor to the run, and a thread that
        // wakes from a short sleep is let back on at once: on a single
        // processor a spinning wait would see the log only when the
        // scheduler ran it again, often after the run had ended.
        while (!done.isSet() && !std::filesystem::exists(probeLog))
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const bool endedFirst = done.isSet();
        abort.set();
        ASSERT_TRUE(done.wait(doneTimeoutMs));
        dll.SetProbeLogFileName("");
        const Results aborted = readResults(dll);
        EXPECT_TRUE(std::isfinite(aborted.probeTwoSigma));
        if (endedFirst) continue;

        Results undisturbed;
        ASSERT_TRUE(calibrateArray(dll, readings, startProbe(geometry), startSphere(geometry),
                                   undisturbed));
        EXPECT_LT(undisturbed.probeTwoSigma, 0.1);
        stoppedEarly = aborted != undisturbed;
    }
    EXPECT_TRUE(stoppedEarly) << "no abort ended a run early";
}

// An abort that is set before the start lets the first solve make one pass
// and no more: the probe fit then describes the starting values, and the
// offset has moved once, not been halved or refined by later passes.
TEST_F(Calibration, AbortSetBeforeTheStartEndsAfterTheFirstSolverPass) {
    const auto readings = spreadReadings(geometry, 60);
    const BallValues probe = startProbe(geometry);
    const BallValues sphere = startSphere(geometry);
    ScratchFolder folder("abort");
    const std::string probeLog = folder.file("probe.log");

    HostEvent abort(dll, true);
    Results aborted;
    dll.SetProbeLogFileName(probeLog.c_str());
    ASSERT_TRUE(calibrateArray(dll, readings, probe, sphere, aborted, abort.handle()));
    dll.SetProbeLogFileName("");
    EXPECT_GT(aborted.probeTwoSigma, 0.1);
    const double start[3] = {probe.x, probe.y, probe.z};
    EXPECT_LT(distance(aborted.probe, start), 5.0);
    // The one main solve ran a single pass, and the driver stopped after it.
    const std::string log = readText(probeLog);
    EXPECT_EQ(log.rfind("Total # of Passes: 1\n", 0), 0u) << log.substr(0, 40);
    EXPECT_NE(log.find("PROBE: X:"), std::string::npos);

    // The same readings run undisturbed from the same start.
    Results undisturbed;
    ASSERT_TRUE(calibrateArray(dll, readings, probe, sphere, undisturbed));
    expectNearTruth(undisturbed, 1e-6);

    // A second aborted run repeats the first exactly, in what it computes: no
    // sphere solve runs, so the sphere statistics are left from before.
    Results again;
    ASSERT_TRUE(calibrateArray(dll, readings, probe, sphere, again, abort.handle()));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(again.probe[k], aborted.probe[k]);
        EXPECT_EQ(again.sphere[k], aborted.sphere[k]);
    }
    EXPECT_EQ(again.probeTwoSigma, aborted.probeTwoSigma);
    EXPECT_EQ(again.probeMaxAdjust, aborted.probeMaxAdjust);
    EXPECT_EQ(again.sphereTwoSigma, undisturbed.sphereTwoSigma);
}

// A host woken by its done event starts the next calibration at once and is
// never refused: done is set in the same step that releases the library.
TEST_F(Calibration, StartRightAfterDoneIsNeverRefused) {
#if defined(_WIN32)
    constexpr int rounds = 500;  // each Wine wait is a round trip to its server
#else
    constexpr int rounds = 3000;
#endif
    const auto readings = spreadReadings(geometry, 60, 0.002, 12);
    const BallValues probe = startProbe(geometry);
    const BallValues sphere = startSphere(geometry);
    HostEvent done(dll);
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        done.reset();
        if (startArray(dll, nullptr, done.handle(), readings, probe, sphere) != 1) {
            ++refused;
            continue;
        }
        ASSERT_TRUE(done.wait(doneTimeoutMs)) << "round " << round;
    }
    EXPECT_EQ(refused, 0) << "of " << rounds;
}

// ---------------------------------------------------------------------------
// Log files
// ---------------------------------------------------------------------------

#if defined(_WIN32)
constexpr bool crlf = true;
#else
constexpr bool crlf = false;
#endif
const std::string lineEnd = crlf ? "\r\n" : "\n";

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

// Reads one model's log: the platform's line ends only (the C runtime's
// text mode), then the sections of the last pass in order, then the result
// line, checked against the getters' figures.
void expectLog(const std::string& bytes, int observations, const ModelFigures& figures) {
    SCOPED_TRACE(figures.label);
    ASSERT_FALSE(bytes.empty()) << "no log written";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && crlf) {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at byte " << i;
        }
        if (bytes[i] == '\r') {
            ASSERT_TRUE(crlf && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                << "stray CR at byte " << i;
        }
    }
    ASSERT_GE(bytes.size(), lineEnd.size());
    ASSERT_EQ(bytes.substr(bytes.size() - lineEnd.size()), lineEnd);

    std::vector<std::string> lines;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find(lineEnd, at);
        lines.push_back(bytes.substr(at, end - at));
        at = end + lineEnd.size();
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

using LogFiles = Calibration;

TEST_F(LogFiles, BothLogsHoldTheLastPassAndEndWithTheResults) {
    ScratchFolder folder("host-logs");
    const std::string probeLog = folder.file("probe.log");
    const std::string sphereLog = folder.file("sphere.log");
    dll.SetProbeLogFileName(probeLog.c_str());
    dll.SetSphereLogFileName(sphereLog.c_str());

    // Noisy readings, so that residuals, adjustments and statistics are not
    // all zero.
    const auto readings = spreadReadings(geometry, 60, 0.01);
    Results results;
    const bool ran =
        calibrateArray(dll, readings, startProbe(geometry), startSphere(geometry), results);
    dll.SetProbeLogFileName("");
    dll.SetSphereLogFileName("");
    ASSERT_TRUE(ran);

    const ModelFigures probe{"PROBE",
                             {results.probe[0], results.probe[1], results.probe[2]},
                             results.probeTwoSigma,
                             results.probeMinError,
                             results.probeMaxError};
    const ModelFigures sphere{"SPHERE",
                              {results.sphere[0], results.sphere[1], results.sphere[2]},
                              results.sphereTwoSigma,
                              results.sphereMinError,
                              results.sphereMaxError};
    expectLog(readBytes(probeLog), 60, probe);
    expectLog(readBytes(sphereLog), 60, sphere);
}

}  // namespace
}  // namespace verrin_test
