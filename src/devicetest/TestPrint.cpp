/*
 * Prints the test page by running a fixed table of stages on one engine object, and holds the
 * small senders used by the stages. The layout is read first, so the column counts are on the
 * engine before any print block runs. Built commands go out through BuildAndSend and raw bytes
 * through SendBytes; both give a result code, and a failure travels unchanged to the caller of
 * RunTestPrint. Between stages the host's callback is told the percentage, on the calling thread.
 */
#include "commands/CZelCustumValue.h"
#include "commands/CZelPRNCtrl.h"
#include "commands/CZelPartialCut.h"
#include "devicetest/BuildAndSend.h"
#include "devicetest/DeviceTests.h"
#include "devicetest/Layout.h"

namespace morvane {
namespace {

constexpr uint8_t kPaperWidthSetting = 3;
constexpr uint8_t kFontATypeSetting = 111;
constexpr uint8_t kFontBTypeSetting = 112;
constexpr uint8_t kWidthModeSetting = 11;

// Reads the four settings and lays the page out; the font types and the
// width mode are kept as soon as each is read.
int32_t ReadLayout(CDeviceTest& engine) {
    uint16_t paperWidthCode = 0;
    int32_t result = ReadCustomizedValue(engine, CZelCustumValue::kPaperWidth, &paperWidthCode, kPaperWidthSetting);
    if (result != MORVANE_RESULT_SUCCESS) return result;
    result = ReadCustomizedValue(engine, CZelCustumValue::kFontAType, &engine.fontAType, kFontATypeSetting);
    if (result != MORVANE_RESULT_SUCCESS) return result;
    // The raw setting is replaced in place, so LookUpColumns below gets the converted type.
    engine.fontAType = ConvertFontType(engine.fontAType);
    result = ReadCustomizedValue(engine, CZelCustumValue::kFontBType, &engine.fontBType, kFontBTypeSetting);
    if (result != MORVANE_RESULT_SUCCESS) return result;
    engine.fontBType = ConvertFontType(engine.fontBType);
    result = ReadCustomizedValue(engine, CZelCustumValue::kWidthMode, &engine.widthMode, kWidthModeSetting);
    if (result != MORVANE_RESULT_SUCCESS) return result;

    Columns columns{};
    // The column counts depend on all four values together, so the lookup has to wait for the last
    // read. A combination without an entry ends the page before the printer init is sent.
    if (!LookUpColumns(paperWidthCode, engine.widthMode, engine.fontAType, engine.fontBType, &columns)) {
        return MORVANE_RESULT_UNSUPPORTED;
    }
    engine.fontAColumns = columns.fontA;
    engine.fontBColumns = columns.fontB;
    // Set only once the lookup has succeeded: after a failure the engine keeps its earlier paper
    // width code and column counts, even if the font types are already new.
    engine.paperWidthCode = paperWidthCode;
    return MORVANE_RESULT_SUCCESS;
}

}  // namespace

void ReportProgress(const CBaseEngine& engine, int32_t percent) {
    // Callback and user data are taken as one matching pair, and no lock is held during the call.
    // A removal that comes after this load does not stop the call, so the user data must still be
    // valid then.
    const ProgressPair pair = engine.LoadCallback();
    if (pair.callback != nullptr) pair.callback(percent, pair.userData);
}

int32_t SendData(CBaseEngine& engine, const uint8_t* bytes, uint32_t count) {
    uint32_t written = 0;
    // The count is dropped because success already means that the port took everything; SendBytes
    // still needs the pointer, as it refuses a null one.
    return SendBytes(engine, bytes, count, &written);
}

int32_t SendControlCommand(CDeviceTest& engine, int32_t commandId) {
    CZelPRNCtrl& builder = engine.prnCtrl;
    // The lambda holds the builder and the id by reference, so it may be used only while this call
    // runs.
    return BuildAndSend(engine, CZelPRNCtrl::GetCommandSize(commandId), MORVANE_RESULT_UNSUPPORTED,
                        [&](uint8_t* buffer, uint32_t* size) { return builder.BuildCommand(commandId, buffer, size); });
}

int32_t SendPrinterInit(CDeviceTest& engine) { return SendControlCommand(engine, CZelPRNCtrl::kPrinterInit); }

int32_t SelectFont(CDeviceTest& engine, int32_t fontSelector) {
    if (fontSelector == 0) return SendControlCommand(engine, CZelPRNCtrl::kFontA);
    if (fontSelector == 1) return SendControlCommand(engine, CZelPRNCtrl::kFontB);
    return MORVANE_RESULT_UNSUPPORTED;
}

int32_t SendLineFeed(CBaseEngine& engine) { return SendData(engine, &kLineFeed, 1); }

int32_t SendPartialCut(CBaseEngine& engine) {
    // A local builder is enough here, so the cut needs no CDeviceTest, unlike the commands built
    // with prnCtrl.
    CZelPartialCut builder;
    return BuildAndSend(engine, CZelPartialCut::GetCommandSize(CZelPartialCut::kPartialCut),
                        MORVANE_RESULT_MISSING_ARGUMENT, [&](uint8_t* buffer, uint32_t* size) {
                            return builder.BuildCommand(CZelPartialCut::kPartialCut, buffer, size);
                        });
}

int32_t RunTestPrint(CDeviceTest& engine) {
    // One stage after the other; the first that does not give 1 ends the page.
    using Stage = int32_t (*)(CDeviceTest&);
    struct Step {
        Stage stage;      // null: report only
        int32_t percent;  // reported after the stage; -1: none
    };
    // Captureless lambdas convert to plain function pointers; they adapt senders that take a
    // second argument or a CBaseEngine. If PrintIdentityBlock fails, the host has seen 0, 10, 20,
    // 30 and 40, and neither the cut nor the closing init is sent.
    static constexpr Step kSequence[] = {
        {ReadLayout, -1},
        {SendPrinterInit, 10},
        {[](CDeviceTest& e) { return SelectFont(e, 0); }, 20},
        {nullptr, 30},
        {[](CDeviceTest& e) { return SendLineFeed(e); }, -1},
        {PrintDateTimeBlock, 40},
        {PrintIdentityBlock, 50},
        {[](CDeviceTest& e) { return SendLineFeed(e); }, -1},
        {PrintSerialBarcodeBlock, 60},
        {[](CDeviceTest& e) { return SendLineFeed(e); }, -1},
        {PrintBoxRowsBlock, 70},
        {[](CDeviceTest& e) { return SendLineFeed(e); }, -1},
        {PrintRasterBlock, 80},
        {[](CDeviceTest& e) { return SendLineFeed(e); }, -1},
        {PrintCharacterRowsBlock, 90},
        {[](CDeviceTest& e) { return SendLineFeed(e); }, -1},
        {[](CDeviceTest& e) { return SendPartialCut(e); }, -1},
        {SendPrinterInit, 100},
    };

    ReportProgress(engine, 0);
    for (const Step& step : kSequence) {
        if (step.stage != nullptr) {
            const int32_t result = step.stage(engine);
            if (result != MORVANE_RESULT_SUCCESS) return result;
        }
        // A row without a stage reports at once, so 30 follows 20 with nothing sent between them.
        if (step.percent >= 0) ReportProgress(engine, step.percent);
    }
    return MORVANE_RESULT_SUCCESS;
}

}  // namespace morvane
