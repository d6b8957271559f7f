/*
 * Pins the conversions from builder codes and port statuses to result codes. In both tables 0
 * becomes the success value 1, and the tested values outside the known range become -9999.
 */
#include "engine/ResultCodes.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(ResultCodes, BuilderCodesConvertByTheirTable) {
    const std::pair<int32_t, int32_t> table[] = {
        {0, 1},     {1, -9997}, {2, -45},    {3, -22},    {4, -9995},         {5, -7}, {6, -9991}, {7, -24},
        {8, -9992}, {9, -50},   {10, -9999}, {-1, -9999}, {INT32_MAX, -9999},
    };
    for (const auto& [code, result] : table) EXPECT_EQ(ConvertBuilderCode(code), result) << "builder code " << code;
}

TEST(ResultCodes, PortStatusesConvertByTheirTable) {
    const std::pair<uint32_t, int32_t> table[] = {
        {0, 1},
        {0x80000000u, -9999},
        {0x80000001u, -60},
        {0x80000002u, -60},
        {0x80000003u, -64},
        {0x80000004u, -45},
        {0x80000005u, -50},
        {0x80000006u, -50},
        {0x80000007u, -50},
        {0x80000008u, -50},
        {0x80000009u, -50},
        {0x8000000Au, -50},
        {0x8000000Bu, -9999},
        {1, -9999},
        {0xFFFFFFFFu, -9999},
    };
    for (const auto& [status, result] : table) EXPECT_EQ(ConvertPortStatus(status), result) << std::hex << status;
}

TEST(ResultCodes, NoConversionGivesZero) {
    // Starts below 0 and runs past 10, so the fallback is covered on both sides of the table.
    for (int32_t code = -2; code < 20; ++code) EXPECT_NE(ConvertBuilderCode(code), 0);
    // Crosses 0x80000000 in unsigned arithmetic. As signed numbers the end would lie below the
    // start and the loop would not run.
    for (uint32_t status = 0x7FFFFFF0u; status < 0x80000020u; ++status) EXPECT_NE(ConvertPortStatus(status), 0);
}

}  // namespace
}  // namespace morvane
