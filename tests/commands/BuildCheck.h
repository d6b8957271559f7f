// Runs a build operation into a guard-filled buffer larger than the stated
// capacity, so that a write past the command or a write on failure shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "commands/CVaroCmdBase.h"

namespace morvane::testing {

using Bytes = std::vector<uint8_t>;
using BuildFunction = std::function<int32_t(uint8_t* buffer, uint32_t* size)>;

inline constexpr uint8_t kGuard = 0xE7;
inline constexpr uint32_t kSlack = 32;

struct BuildRun {
    int32_t code;
    uint32_t size;
    Bytes buffer;  // capacity + kSlack bytes, guard-filled before the call
};

inline BuildRun RunBuild(const BuildFunction& build, uint32_t capacity) {
    BuildRun run{0, capacity, Bytes(capacity + kSlack, kGuard)};
    run.code = build(run.buffer.data(), &run.size);
    return run;
}

inline ::testing::AssertionResult GuardFrom(const BuildRun& run, std::size_t from) {
    const auto firstHit = std::find_if(run.buffer.begin() + static_cast<std::ptrdiff_t>(from), run.buffer.end(),
                                       [](uint8_t b) { return b != kGuard; });
    if (firstHit != run.buffer.end()) {
        return ::testing::AssertionFailure() << "byte written at offset " << (firstHit - run.buffer.begin());
    }
    return ::testing::AssertionSuccess();
}

// Success: exactly `expected` written, size count set to its length.
inline void ExpectBuilt(const BuildFunction& build, uint32_t capacity, const Bytes& expected) {
    const BuildRun run = RunBuild(build, capacity);
    ASSERT_EQ(run.code, 0);
    ASSERT_EQ(run.size, expected.size());
    EXPECT_EQ(Bytes(run.buffer.begin(), run.buffer.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
    EXPECT_TRUE(GuardFrom(run, expected.size()));
}

// Failure: the code, and neither buffer nor size count touched.
inline void ExpectRefused(const BuildFunction& build, uint32_t capacity, int32_t expectedCode) {
    const BuildRun run = RunBuild(build, capacity);
    EXPECT_EQ(run.code, expectedCode);
    EXPECT_EQ(run.size, capacity);
    EXPECT_TRUE(GuardFrom(run, 0));
}

// A null buffer or size count gives 1 and touches neither; a capacity of 0 shows
// that the null test comes before the size test.
inline void ExpectNullsRefused(const BuildFunction& build) {
    uint32_t size = 0;
    EXPECT_EQ(build(nullptr, &size), 1);
    EXPECT_EQ(size, 0u);
    BuildRun run{0, 0, Bytes(kSlack, kGuard)};
    EXPECT_EQ(build(run.buffer.data(), nullptr), 1);
    EXPECT_TRUE(GuardFrom(run, 0));
    EXPECT_EQ(build(nullptr, nullptr), 1);
}

// One row of a builder's id table: its size, and the bytes it builds (empty
// when the id has a size but the builder refuses it as unsupported).
struct IdRow {
    int32_t commandId;
    uint32_t size;
    Bytes bytes;
};

// Checks the size of the row and its build at every interesting capacity.
inline void ExpectIdRow(CVaroCmdBase& builder, uint32_t (*getCommandSize)(int32_t), const IdRow& row) {
    SCOPED_TRACE(::testing::Message() << "command id " << row.commandId);
    EXPECT_EQ(getCommandSize(row.commandId), row.size);
    ASSERT_GT(row.size, 0u);
    const BuildFunction build = [&](uint8_t* buffer, uint32_t* size) {
        return builder.BuildCommand(row.commandId, buffer, size);
    };
    ExpectRefused(build, row.size - 1, 3);
    ExpectRefused(build, 0, 3);
    ExpectNullsRefused(build);
    if (row.bytes.empty()) {
        ExpectRefused(build, row.size, 4);
        ExpectRefused(build, row.size + 100, 4);
    } else {
        ASSERT_EQ(row.bytes.size(), row.size);
        ExpectBuilt(build, row.size, row.bytes);
        ExpectBuilt(build, row.size + 100, row.bytes);
    }
}

// An id without a row has size 0 and is unsupported whatever the capacity.
inline void ExpectNoRow(CVaroCmdBase& builder, uint32_t (*getCommandSize)(int32_t), int32_t commandId) {
    SCOPED_TRACE(::testing::Message() << "command id " << commandId);
    EXPECT_EQ(getCommandSize(commandId), 0u);
    const BuildFunction build = [&](uint8_t* buffer, uint32_t* size) {
        return builder.BuildCommand(commandId, buffer, size);
    };
    ExpectRefused(build, 0, 4);
    ExpectRefused(build, 100, 4);
}

}  // namespace morvane::testing
