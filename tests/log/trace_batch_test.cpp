// The batch an outer solve keeps for its nested solves' traces: what it
// writes, in which order, and when it writes on its own.
#include "log/trace_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "log/calibration_log.h"
#include "support/case_name.h"

namespace {

using Write = std::pair<std::string, std::string>;  // file, text

class RecordedFiles final : public verrin::LogFileSink {
public:
    bool replace(const char* name, const std::string& text) override {
        writes.emplace_back(name, text);
        return true;
    }
    bool append(const char* name, const std::string& text) override {
        writes.emplace_back(std::string("append ") + name, text);
        return true;
    }
    std::vector<Write> writes;
};

struct BatchCase {
    const char* name;
    std::vector<Write> left;           // in the order the traces were left
    std::vector<Write> beforeDeliver;  // what leaving them wrote already
    std::vector<Write> delivered;      // what deliver() then wrote
};

class TraceBatchTest : public ::testing::TestWithParam<BatchCase> {};

TEST_P(TraceBatchTest, WritesTheLatestTraceOfEachRunOfAFile) {
    const BatchCase& c = GetParam();
    RecordedFiles files;
    verrin::TraceBatch batch;
    for (const Write& w : c.left) batch.leave(w.first.c_str(), w.second, files);
    EXPECT_EQ(files.writes, c.beforeDeliver);
    files.writes.clear();
    batch.deliver(files);
    EXPECT_EQ(files.writes, c.delivered);
    // Delivered traces are gone.
    files.writes.clear();
    batch.deliver(files);
    EXPECT_TRUE(files.writes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Batches, TraceBatchTest,
    ::testing::Values(BatchCase{"Empty", {}, {}, {}},
                      BatchCase{"OneFileKeepsItsLastTrace",
                                {{"s", "1"}, {"s", "2"}, {"s", "3"}},
                                {},
                                {{"s", "3"}}},
                      // Another file in between: both traces of the first one are written,
                      // so that the files see their writes in order.
                      BatchCase{"FileLeftInBetween",
                                {{"s", "1"}, {"t", "2"}, {"s", "3"}},
                                {},
                                {{"s", "1"}, {"t", "2"}, {"s", "3"}}},
                      BatchCase{"FourFilesFit",
                                {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}},
                                {},
                                {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
                      // A fifth file delivers the four held first.
                      BatchCase{"FifthFileDeliversTheFour",
                                {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}},
                                {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}},
                                {{"e", "5"}}},
                      // A full batch still takes a later trace of the file left last.
                      BatchCase{"FullBatchReplacesItsLast",
                                {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"d", "5"}},
                                {},
                                {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "5"}}}),
    verrin_test::CaseName());

// A kept trace is written as it stands at delivery, without a copy taken when
// it was left; a copy left after it for the same file replaces it, and one
// left before it for the same file is replaced by it.
TEST(TraceBatchTest, KeptTracesAreWrittenFromWhereTheyAre) {
    RecordedFiles files;
    verrin::TraceBatch batch;
    std::string kept = "kept 1";
    const std::string other = "kept t";
    batch.leave("s", "copy 1", files);
    batch.leaveKept("s", kept, files);
    batch.leaveKept("t", other, files);
    batch.leaveKept("u", kept, files);
    batch.leave("u", "copy 2", files);
    kept = "kept 2";  // as it stands when delivered
    batch.deliver(files);
    EXPECT_EQ(files.writes,
              (std::vector<Write>{{"s", "kept 2"}, {"t", "kept t"}, {"u", "copy 2"}}));
    // A full batch delivers its kept traces before it takes the next one.
    files.writes.clear();
    batch.leaveKept("a", kept, files);
    batch.leave("b", "2", files);
    batch.leave("c", "3", files);
    batch.leave("d", "4", files);
    batch.leaveKept("e", other, files);
    EXPECT_EQ(files.writes,
              (std::vector<Write>{{"a", "kept 2"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}));
    files.writes.clear();
    batch.deliver(files);
    EXPECT_EQ(files.writes, (std::vector<Write>{{"e", "kept t"}}));
}

// A replayed solve's log takes the remembered trace: the batch writes it as
// it is, and the log keeps it whole, whatever becomes of the text it came
// from.
TEST(TraceBatchTest, ReplayedTraceIsWrittenAndKeptWhole) {
    RecordedFiles files;
    verrin::TraceBatch batch;
    verrin::ModelLog log("SPHERE");
    log.setFileName("s.log");
    std::string remembered = "remembered trace\n";
    verrin::SolveSummary summary;
    summary.stop = verrin::SolveStop::Converged;
    summary.passes = 2;
    summary.twoSigma = 0.25;
    log.replaySolve(verrin::LogOutput{&files, &batch, nullptr}, remembered, summary);
    ASSERT_NE(log.latestTrace(), nullptr);
    EXPECT_EQ(*log.latestTrace(), "remembered trace\n");
    EXPECT_TRUE(files.writes.empty());
    batch.deliver(files);
    EXPECT_EQ(files.writes, (std::vector<Write>{{"s.log", "remembered trace\n"}}));

    remembered.assign(40, 'x');
    ASSERT_NE(log.latestTrace(), nullptr);
    EXPECT_EQ(*log.latestTrace(), "remembered trace\n");
    // Under another name the trace is no longer the latest.
    log.setFileName("t.log");
    EXPECT_EQ(log.latestTrace(), nullptr);
}

}  // namespace
