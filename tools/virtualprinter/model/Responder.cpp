/*
 * Builds the reply bytes to one query event, taking identity and settings from the profile and
 * live status from the printer state. ReplyTo changes neither of them, so the caller must let the
 * state take the event first. An empty result means that the printer stays silent.
 */
#include "virtualprinter/model/Responder.h"

#include <string>

namespace morvane::vp {
namespace {

constexpr uint8_t kSettingHeader[] = {0x37, 0x27};
constexpr uint8_t kSeparator = 0x1F;
constexpr uint8_t kInfoMarker = 0x5F;
constexpr uint8_t kMarkedHeader[] = {0x37, 0x4D, 0x43};
constexpr uint8_t kProcessIdHeader[] = {0x37, 0x22};
// GS I 1, 2 and 3 answer one byte each: the model id, the type id (an
// autocutter, no two-byte characters) and the firmware version id.
constexpr uint8_t kPrinterIds[] = {0x20, 0x04, 0x10};

void Append(std::vector<uint8_t>& reply, const std::string& text) {
    reply.insert(reply.end(), text.begin(), text.end());
}

}  // namespace

CResponder::CResponder(std::shared_ptr<const PrinterProfile> printerProfile) : profile(std::move(printerProfile)) {}

std::vector<uint8_t> CResponder::ReplyTo(const CommandEvent& event, const CPrinterState& state) const {
    std::vector<uint8_t> reply;
    // Without a profile even the status queries, which do not need one, go unanswered.
    if (event.kind != EventKind::Query || profile == nullptr) return reply;
    switch (event.query) {
    case QueryKind::Setting: {
        // Number and value are sent as decimal text: setting 3 with value 6 answers 37 27 33 1F 36
        // 00, and a font type stored as 0x30 is sent as "48".
        const uint8_t number = uint8_t(event.value);
        reply.assign(std::begin(kSettingHeader), std::end(kSettingHeader));
        Append(reply, std::to_string(number));
        reply.push_back(kSeparator);
        Append(reply, std::to_string(SettingValue(*profile, number)));
        reply.push_back(0x00);
        break;
    }
    case QueryKind::PrinterInfo:
        // An empty text is still a reply, 5F 00; only a null pointer sends nothing.
        if (const std::string* text = InfoText(*profile, uint8_t(event.value))) {
            reply.push_back(kInfoMarker);
            Append(reply, *text);
            reply.push_back(0x00);
        }
        break;
    // The low four bits make 1 and '1' (0x31) equal. Adding 2 before the remainder maps 1, 2, 3 to
    // places 0, 1, 2 and keeps the index within the table for any other n.
    case QueryKind::PrinterId:
        // n is 1 to 3, or its digit.
        reply.push_back(kPrinterIds[(size_t(event.value & 0x0F) + 2) % 3]);
        break;
    case QueryKind::MarkedText:
        reply.assign(std::begin(kMarkedHeader), std::end(kMarkedHeader));
        Append(reply, profile->markedText);
        reply.push_back(0x00);
        break;
    case QueryKind::ProcessId:
        reply.assign(std::begin(kProcessIdHeader), std::end(kProcessIdHeader));
        Append(reply, event.data);
        reply.push_back(0x00);
        break;
    case QueryKind::RealtimeStatus: reply.push_back(state.RealtimeStatus(event.value)); break;
    case QueryKind::PaperStatus:
        // An n without a sensor adds no byte, whereas the real-time status above always sends one.
        if (const std::optional<uint8_t> sensor = state.SensorStatus(event.value)) reply.push_back(*sensor);
        break;
    case QueryKind::None:
    case QueryKind::NvCapacity:
    case QueryKind::NvRemaining:
    case QueryKind::NvKeyCodes: break;
    }
    return reply;
}

}  // namespace morvane::vp
