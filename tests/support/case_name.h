// Names each case of a parameterised suite after its `name` field, so that a
// failure says which row of the table it was.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace verrin_test {

struct CaseName {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        return info.param.name;
    }
};

}  // namespace verrin_test
