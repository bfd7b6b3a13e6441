// The long run, outside the default suites: chunks of a million random
// arguments each (chunk c draws from seed c), one line per chunk with the
// digest of the library's results; natively every result is also compared
// with MPFR and the mismatches counted. The same chunks under Wine must print
// the same lines. run-long.sh runs both and compares. With --quick, COUNT
// angles of the readings' range (degrees converted as the pose conversion
// does) through the quick phase alone: how many results it hands on.
//
//   trig_long_run FIRST_CHUNK CHUNKS
//   trig_long_run --quick COUNT
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numeric/correctly_rounded_trig.h"
#include "numeric/trig/trig_arguments.h"
#include "numeric/trig/trig_random_run.h"
#if VERRIN_HAVE_MPFR
#include "numeric/trig/mpfr_reference.h"
#endif

namespace {

int quickRun(std::uint64_t count) {
    verrin_test::ArgumentStream stream(20261226);
    std::uint64_t sines = 0;
    std::uint64_t cosines = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const double x =
            (stream.unit() * 1440.0 - 720.0) * verrin_test::ArgumentStream::radiansPerDegree;
        const verrin::trig_detail::QuickPhase q = verrin::trig_detail::quickPhase(x);
        if (!q.applies) continue;
        sines += q.sinRounds ? 0 : 1;
        cosines += q.cosRounds ? 0 : 1;
    }
    std::printf("angles %" PRIu64 " handed-on sin %" PRIu64 " cos %" PRIu64
                " (%.3e of the results)\n",
                count, sines, cosines, static_cast<double>(sines + cosines) / (2.0 * count));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--quick") == 0)
        return quickRun(std::strtoull(argv[2], nullptr, 10));
    if (argc != 3) {
        std::fprintf(stderr, "usage: trig_long_run FIRST_CHUNK CHUNKS | --quick COUNT\n");
        return 2;
    }
    const std::uint64_t first = std::strtoull(argv[1], nullptr, 10);
    const std::uint64_t chunks = std::strtoull(argv[2], nullptr, 10);
    const std::uint64_t perChunk = 1000000;
    std::uint64_t mismatches = 0;
#if VERRIN_HAVE_MPFR
    verrin_test::MpfrReference reference;
#endif
    for (std::uint64_t chunk = first; chunk < first + chunks; ++chunk) {
        const verrin_test::RandomRun run =
            verrin_test::randomRunOf(chunk, perChunk, [&](double x, double& s, double& c) {
                verrin::correctlyRoundedSinCos(x, s, c);
#if VERRIN_HAVE_MPFR
                if (verrin_test::bitsOf(s) != verrin_test::bitsOf(reference.sin(x)) ||
                    verrin_test::bitsOf(c) != verrin_test::bitsOf(reference.cos(x))) {
                    ++mismatches;
                    std::fprintf(stderr, "mismatch at %a\n", x);
                }
#endif
            });
        std::printf("chunk %" PRIu64 " %016" PRIx64 "\n", chunk, run.digest);
    }
    std::fprintf(stderr,
                 "arguments %" PRIu64 " mpfr-mismatches %" PRIu64
                 " quick-handed-on %llu slow-paths %llu%s\n",
                 chunks * perChunk, mismatches, verrin::trig_detail::quickFallThroughCount(),
                 verrin::trig_detail::slowPathCount(),
#if VERRIN_HAVE_MPFR
                 ""
#else
                 " (no MPFR here: compare the chunk lines with a native run)"
#endif
    );
    return mismatches == 0 ? 0 : 1;
}
