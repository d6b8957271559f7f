// An engine made through the exports, destroyed at the end of the scope.
#pragma once

#include "devicetest/CDeviceTest.h"
#include "morvane/morvane.h"

namespace morvane::test {

class CEngine {
public:
    explicit CEngine(const PortFunctionTable* table) : handle(Initialize(table)) {}
    ~CEngine() { Finalize(&handle); }
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    MorvaneHandle Handle() const { return handle; }
    CDeviceTest& Object() const { return *reinterpret_cast<CDeviceTest*>(handle); }

private:
    MorvaneHandle handle;
};

}  // namespace morvane::test
