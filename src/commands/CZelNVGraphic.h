// Graphics commands: the raster band of the test page and the NV graphics ids 1, 2, 4, 5.
#pragma once

#include <vector>

#include "commands/CVaroCmdBase.h"

namespace morvane {

struct GraphicDataRecord {
    int32_t length;
    uint8_t* data;  // owned; released with std::free
};

class CZelNVGraphic final : public CVaroCmdBase {
public:
    using RecordList = std::vector<GraphicDataRecord>;

    CZelNVGraphic();
    ~CZelNVGraphic() override;
    CZelNVGraphic(const CZelNVGraphic&) = delete;
    CZelNVGraphic& operator=(const CZelNVGraphic&) = delete;

    int32_t BuildCommand(int32_t commandId, uint8_t* buffer, uint32_t* size) override;
    static uint32_t GetCommandSize(int32_t commandId);

    static uint32_t GetRasterBandSize(int32_t widthDots);
    static int32_t BuildRasterBand(uint8_t* buffer, uint32_t* size, int32_t widthDots);

    void Clear();
    virtual void ReplaceDlePairs(RecordList::iterator record);

    // Read access for tests and for whoever fills the lists one day.
    RecordList& FirstRecords() { return firstRecords; }
    RecordList& SecondRecords() { return secondRecords; }
    int32_t ClearedValue() const { return clearedValue; }

private:
    RecordList firstRecords;
    RecordList secondRecords;
    int32_t clearedValue;
    uint8_t* blocks[4];
    int32_t lifecycleValue;
};

}  // namespace morvane
