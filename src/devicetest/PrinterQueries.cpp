/*
 * Asks the printer for a setting or an information text and turns the reply into a value for the
 * caller. Both queries look up the command size, send the command through SendQuery and then parse
 * the reply held in the engine's replyBuffer and replyLength. The reply must therefore be parsed
 * before another query is made on the same engine. Builder codes from the parsers are converted to
 * library results before they are returned.
 */
#include "commands/CZelCustumValue.h"
#include "commands/CZelPrinterInformation.h"
#include "devicetest/BuildAndSend.h"
#include "devicetest/DeviceTests.h"
#include "engine/ResultCodes.h"
#include "link/Transfer.h"
#include "platform/Memory.h"

namespace morvane {
namespace {

// Sends one query command built by `builder` and reads the reply.
int32_t SendQuery(CBaseEngine& engine, CVaroCmdBase& builder, int32_t commandId, uint32_t size) {
    const int32_t sent = BuildAndSend(engine, size, MORVANE_RESULT_UNSUPPORTED, [&](uint8_t* buffer, uint32_t* count) {
        return builder.BuildCommand(commandId, buffer, count);
    });
    // When the command did not go out there is no answer to wait for, so the receive is skipped.
    if (sent != MORVANE_RESULT_SUCCESS) return sent;
    return ReceiveReply(engine);
}

}  // namespace

int32_t ReadCustomizedValue(CBaseEngine& engine, int32_t commandId, uint16_t* value, uint8_t settingNumber) {
    if (value == nullptr) return MORVANE_RESULT_NULL_ARGUMENT;
    const uint32_t size = CZelCustumValue::GetCommandSize(commandId);
    if (size == 0) return MORVANE_RESULT_MISSING_ARGUMENT;
    CZelCustumValue builder;
    const int32_t result = SendQuery(engine, builder, commandId, size);
    if (result != MORVANE_RESULT_SUCCESS) return result;

    // Parsed into a local first, so the caller's value changes only when the whole query has
    // succeeded.
    uint16_t parsed = 0;
    const int32_t code =
        ParseCustomizedValueReply(engine.replyBuffer, static_cast<int32_t>(engine.replyLength), settingNumber, &parsed);
    if (code != kBuilderSuccess) return ConvertBuilderCode(code);
    *value = parsed;
    return MORVANE_RESULT_SUCCESS;
}

int32_t QueryPrinterInformation(CDeviceTest& engine, int32_t commandId, char** text) {
    const uint32_t size = CZelPrinterInformation::GetCommandSize(commandId);
    // Up to the allocation below, a failure leaves *text as the caller set it, so the result must
    // be tested before the text is used.
    if (size == 0) return MORVANE_RESULT_UNSUPPORTED;
    const int32_t result = SendQuery(engine, engine.printerInformation, commandId, size);
    if (result != MORVANE_RESULT_SUCCESS) return result;

    using Extract = int32_t (*)(const uint8_t*, int32_t, uint8_t*);
    Extract extract = nullptr;
    if (commandId == CZelPrinterInformation::kSerialNumber || commandId == CZelPrinterInformation::kMakerName) {
        extract = ExtractTextAfterUnderscore;
    } else if (commandId == CZelPrinterInformation::kMarkedText) {
        extract = ExtractTextAfterMarker;
    } else {
        // Ids such as 123 have a command but no parser here, so they end as unsupported after
        // their reply has been read.
        return MORVANE_RESULT_UNSUPPORTED;
    }

    // The text and its NUL are shorter than the reply by at least the marker.
    auto* string = static_cast<uint8_t*>(AllocateBytes(engine.replyLength));
    *text = reinterpret_cast<char*>(string);
    if (string == nullptr) return MORVANE_RESULT_OUT_OF_MEMORY;
    if (engine.replyBuffer == nullptr) {
        ReleaseBytes(string);
        *text = nullptr;
        return ConvertBuilderCode(kBuilderMissingArgument);
    }
    const int32_t code = extract(engine.replyBuffer, static_cast<int32_t>(engine.replyLength), string);
    // The string goes to the caller only on success; otherwise it is released and *text set to
    // null, so that no released pointer is left behind.
    if (code != kBuilderSuccess) {
        ReleaseBytes(string);
        *text = nullptr;
        return ConvertBuilderCode(code);
    }
    return MORVANE_RESULT_SUCCESS;
}

}  // namespace morvane
