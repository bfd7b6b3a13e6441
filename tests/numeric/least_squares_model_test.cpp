// LeastSquaresModel's fields and accessors, apart from the solve.
#include "numeric/least_squares_model.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "support/failing_allocation.h"

namespace {

using verrin::LeastSquaresModel;

class PlainModel : public LeastSquaresModel {
public:
    explicit PlainModel(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~PlainModel() override {
        if (destroyed_ != nullptr) *destroyed_ = true;
    }
    double residual(int, int) override { return 0.0; }

private:
    // Not owned and may be null; when set, the flag must outlive the model, since the destructor
    // writes to it.
    bool* destroyed_;
};

TEST(LeastSquaresModelTest, ConstructedState) {
    PlainModel model;
    EXPECT_EQ(model.getObservationCount(), 0);
    EXPECT_EQ(model.getComponentsPerObservation(), 0);
    EXPECT_EQ(model.getParameterCount(), 0);
    EXPECT_EQ(model.getParameter(0), 0.0);
    EXPECT_EQ(model.setParameter(0, 1.0), 0);  // no parameters yet
    EXPECT_EQ(model.getAdjustMask(), 0u);
    EXPECT_EQ(model.getAdjustLimit(), 1000000.0);
    // Negative, so it cannot be mistaken for a computed two sigma, which is twice a square root.
    EXPECT_EQ(model.getTwoSigma(), -1.0);
    EXPECT_EQ(model.getMaxError(), 0.0);
    EXPECT_EQ(model.getMinError(), 0.0);
    EXPECT_EQ(model.getMaxAdjust(), 0.0);
}

TEST(LeastSquaresModelTest, DeletingThroughTheBaseDestroysTheDerivedModel) {
    bool destroyed = false;
    std::unique_ptr<LeastSquaresModel> model = std::make_unique<PlainModel>(&destroyed);
    model->allocateParameters(3);
    model.reset();
    EXPECT_TRUE(destroyed);
}

TEST(LeastSquaresModelTest, AllocateParameters) {
    PlainModel model;
    EXPECT_EQ(model.allocateParameters(4), 1);
    EXPECT_EQ(model.getParameterCount(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(model.getParameter(i), 0.0);

    // The count is kept even when no array came of it.
    PlainModel empty;
    EXPECT_EQ(empty.allocateParameters(0), 0);
    EXPECT_EQ(empty.getParameterCount(), 0);
    PlainModel starved;
    {
        verrin_test::FailingArrayAllocation failing(1);
        EXPECT_EQ(starved.allocateParameters(3), 0);
    }
    // With three parameters counted but no array, index 0 passes a range check alone, so the
    // accessors must also test for the array.
    EXPECT_EQ(starved.getParameterCount(), 3);
    EXPECT_EQ(starved.getParameter(0), 0.0);
    EXPECT_EQ(starved.setParameter(0, 1.0), 0);
}

struct IndexCase {
    int index;
    bool inRange;
};

class ParameterIndexTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(ParameterIndexTest, GetAndSet) {
    const IndexCase c = GetParam();
    PlainModel model;
    model.allocateParameters(3);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(model.setParameter(i, 10.0 + i), 1);

    EXPECT_EQ(model.getParameter(c.index), c.inRange ? 10.0 + c.index : 0.0);
    EXPECT_EQ(model.setParameter(c.index, -5.5), c.inRange ? 1 : 0);
    for (int i = 0; i < 3; ++i) {
        // Index 2 leaves 10, 11, -5.5; index 3 leaves 10, 11, 12, so a rejected write must not
        // land on a neighbour.
        EXPECT_EQ(model.getParameter(i), c.inRange && i == c.index ? -5.5 : 10.0 + i);
    }
}

INSTANTIATE_TEST_SUITE_P(Indices, ParameterIndexTest,
                         ::testing::Values(IndexCase{INT_MIN, false}, IndexCase{-1, false},
                                           IndexCase{0, true}, IndexCase{2, true},
                                           IndexCase{3, false}, IndexCase{INT_MAX, false}));

}  // namespace
