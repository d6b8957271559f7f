#include "cli/ResultOutput.h"

#include "cli/Json.h"
#include "cli/ResultTable.h"
#include "morvane/morvane.h"

namespace morvane::cli {

std::string ResultText(const TargetResult& result) {
    if (!result.opened) return {};
    const ResultInfo& info = DescribeResult(result.code);
    std::string text = result.target + ": " + std::to_string(result.code) + " " + info.name + ": " + info.meaning;
    if (!result.linkError.empty()) text += " (" + result.linkError + ")";
    if (result.code != MORVANE_RESULT_SUCCESS && info.hint[0] != '\0') text += "; " + std::string(info.hint);
    text += "\n";
    const std::string prefix = result.target + ": ";
    if (result.facts.drawerKicks) {
        for (const DrawerKickSeen& kick : *result.facts.drawerKicks) {
            text += prefix + "drawer kick seen on connector " + std::to_string(kick.connector) + ": on " +
                    std::to_string(kick.onMillis) + " ms, off " + std::to_string(kick.offMillis) + " ms\n";
        }
        if (result.facts.drawerKicks->empty()) text += prefix + "the virtual printer saw no drawer kick\n";
    }
    if (result.facts.pagePath) text += prefix + "page written to " + *result.facts.pagePath + "\n";
    return text;
}

std::string ResultJson(const TargetResult& result) {
    std::string json = "{\"target\":" + JsonString(result.target) + ",\"test\":" + JsonString(CommandName(result.test));
    if (result.opened) {
        const ResultInfo& info = DescribeResult(result.code);
        json += ",\"result\":" + std::to_string(result.code) + ",\"resultName\":" + JsonString(info.name) +
                ",\"meaning\":" + JsonString(info.meaning);
    } else {
        json += ",\"result\":null,\"resultName\":null,\"meaning\":null";
    }
    json += ",\"success\":";
    json += result.Succeeded() ? "true" : "false";
    json += ",\"progress\":[";
    for (size_t i = 0; i < result.progress.size(); ++i) {
        if (i != 0) json += ",";
        json += std::to_string(result.progress[i]);
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", result.seconds);
    json += "],\"bytesSent\":" + std::to_string(result.bytesSent) +
            ",\"bytesReceived\":" + std::to_string(result.bytesReceived) + ",\"seconds\":" + seconds;
    if (!result.Error().empty()) json += ",\"error\":" + JsonString(result.Error());
    if (result.facts.pagePath) json += ",\"png\":" + JsonString(*result.facts.pagePath);
    if (result.facts.drawerKicks) {
        json += ",\"drawerKicks\":[";
        for (size_t i = 0; i < result.facts.drawerKicks->size(); ++i) {
            const DrawerKickSeen& kick = (*result.facts.drawerKicks)[i];
            if (i != 0) json += ",";
            json += "{\"connector\":" + std::to_string(kick.connector) + ",\"onMillis\":" + std::to_string(kick.onMillis) +
                    ",\"offMillis\":" + std::to_string(kick.offMillis) + "}";
        }
        json += "]";
    }
    return json + "}";
}

void WriteResult(const TargetResult& result, bool json, std::FILE* out, std::FILE* errors) {
    if (!result.opened) std::fprintf(errors, "morvane: %s\n", result.openError.c_str());
    if (!result.facts.error.empty()) std::fprintf(errors, "morvane: %s\n", result.facts.error.c_str());
    const std::string text = json ? ResultJson(result) + "\n" : ResultText(result);
    std::fputs(text.c_str(), out);
}

}  // namespace morvane::cli
