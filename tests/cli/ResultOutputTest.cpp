// A target's result as the command writes it, byte for byte: scripts parse
// both the text and the JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/ResultOutput.h"
#include "morvane/morvane.h"

namespace morvane::cli {
namespace {

TargetResult Opened(const char* target, Command test, int32_t code) {
    TargetResult result;
    result.target = target;
    result.test = test;
    result.opened = true;
    result.code = code;
    result.progress = {0, 100};
    result.bytesSent = 5;
    result.bytesReceived = 2;
    result.seconds = 0.25;
    return result;
}

TEST(ResultOutput, TextAndJsonCarryEveryFact) {
    TargetResult page = Opened("virtual:80mm", Command::kPrint, MORVANE_RESULT_SUCCESS);
    page.facts.pagePath = "out/\"page\".png";

    TargetResult refused;
    refused.target = "tcp:127.0.0.1:1";
    refused.kind = TargetKind::kTcp;
    refused.test = Command::kPrint;
    refused.openError = "127.0.0.1:1 refused the connection";

    TargetResult unplugged = Opened("device:/dev/usb/lp0", Command::kPrint, MORVANE_RESULT_PORT_FAILED);
    unplugged.linkError = "the device was unplugged";

    TargetResult kicks = Opened("virtual:58mm", Command::kDrawer, MORVANE_RESULT_SUCCESS);
    kicks.facts.drawerKicks = {{1, 200, 200}, {0, 50, 100}};

    TargetResult noKick = Opened("virtual:58mm", Command::kDrawer, MORVANE_RESULT_PORT_FAILED);
    noKick.facts.drawerKicks.emplace();

    // The page could not be written: the test passed, the run did not, and
    // that cause wins over the link's.
    TargetResult unwritten = Opened("virtual:80mm", Command::kPrint, MORVANE_RESULT_SUCCESS);
    unwritten.facts.error = "cannot open /x/p.png";
    unwritten.linkError = "ignored";

    const std::string kFailed = "the link to the printer failed; check the cable or network and that the printer stays on";
    struct Row {
        const char* label;
        const TargetResult& result;
        bool succeeded;
        std::string text;
        std::string json;
    };
    const Row rows[] = {
        {"page written", page, true,
         "virtual:80mm: 1 MORVANE_RESULT_SUCCESS: the test succeeded\n"
         "virtual:80mm: page written to out/\"page\".png\n",
         R"({"target":"virtual:80mm","test":"print","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the test succeeded","success":true,"progress":[0,100],"bytesSent":5,"bytesReceived":2,)"
         R"("seconds":0.250,"png":"out/\"page\".png"})"},
        {"target that did not open", refused, false, "",
         R"({"target":"tcp:127.0.0.1:1","test":"print","result":null,"resultName":null,"meaning":null,)"
         R"("success":false,"progress":[],"bytesSent":0,"bytesReceived":0,"seconds":0.000,)"
         R"("error":"127.0.0.1:1 refused the connection"})"},
        {"link lost", unplugged, false,
         "device:/dev/usb/lp0: -60 MORVANE_RESULT_PORT_FAILED: the link to the printer failed "
         "(the device was unplugged); check the cable or network and that the printer stays on\n",
         R"({"target":"device:/dev/usb/lp0","test":"print","result":-60,"resultName":"MORVANE_RESULT_PORT_FAILED",)"
         R"("meaning":"the link to the printer failed","success":false,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"error":"the device was unplugged"})"},
        {"drawer kicks seen", kicks, true,
         "virtual:58mm: 1 MORVANE_RESULT_SUCCESS: the test succeeded\n"
         "virtual:58mm: drawer kick seen on connector 1: on 200 ms, off 200 ms\n"
         "virtual:58mm: drawer kick seen on connector 0: on 50 ms, off 100 ms\n",
         R"({"target":"virtual:58mm","test":"drawer","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the test succeeded","success":true,"progress":[0,100],"bytesSent":5,"bytesReceived":2,)"
         R"("seconds":0.250,"drawerKicks":[{"connector":1,"onMillis":200,"offMillis":200},)"
         R"({"connector":0,"onMillis":50,"offMillis":100}]})"},
        {"no drawer kick seen", noKick, false,
         "virtual:58mm: -60 MORVANE_RESULT_PORT_FAILED: " + kFailed + "\n" +
             "virtual:58mm: the virtual printer saw no drawer kick\n",
         R"({"target":"virtual:58mm","test":"drawer","result":-60,"resultName":"MORVANE_RESULT_PORT_FAILED",)"
         R"("meaning":"the link to the printer failed","success":false,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"drawerKicks":[]})"},
        {"page not written", unwritten, false,
         "virtual:80mm: 1 MORVANE_RESULT_SUCCESS: the test succeeded (ignored)\n",
         R"({"target":"virtual:80mm","test":"print","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the test succeeded","success":false,"progress":[0,100],"bytesSent":5,"bytesReceived":2,)"
         R"("seconds":0.250,"error":"cannot open /x/p.png"})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.result.Succeeded(), row.succeeded);
        EXPECT_EQ(ResultText(row.result), row.text);
        EXPECT_EQ(ResultJson(row.result), row.json);
    }
}

// What went wrong goes to the error stream, the result to the output, in
// either form.
TEST(ResultOutput, MessagesGoToTheErrorStream) {
    TargetResult refused;
    refused.target = "serial:/dev/ttyUSB0";
    refused.test = Command::kDrawer;
    refused.openError = "no such serial port /dev/ttyUSB0";
    TargetResult unwritten = Opened("virtual:80mm", Command::kPrint, MORVANE_RESULT_SUCCESS);
    unwritten.facts.error = "cannot open /x/p.png";

    for (const bool json : {false, true}) {
        for (const TargetResult* result : {&refused, &unwritten}) {
            SCOPED_TRACE(result->target + (json ? " as JSON" : " as text"));
            char* outText = nullptr;
            char* errorText = nullptr;
            size_t outSize = 0;
            size_t errorSize = 0;
            std::FILE* out = open_memstream(&outText, &outSize);
            std::FILE* errors = open_memstream(&errorText, &errorSize);
            ASSERT_NE(out, nullptr);
            ASSERT_NE(errors, nullptr);
            WriteResult(*result, json, out, errors);
            std::fclose(out);
            std::fclose(errors);
            EXPECT_EQ(std::string(outText, outSize), json ? ResultJson(*result) + "\n" : ResultText(*result));
            EXPECT_EQ(std::string(errorText, errorSize), "morvane: " + result->Error() + "\n");
            std::free(outText);
            std::free(errorText);
        }
    }
}

}  // namespace
}  // namespace morvane::cli
