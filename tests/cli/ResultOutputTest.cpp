// A target's result as the command writes it, byte for byte: scripts parse
// both the text and the JSON.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cli/MiniJson.h"
#include "cli/ResultOutput.h"
#include "morvane/morvane.h"

namespace morvane::cli {
namespace {

TargetResult Opened(const char* target, Command test, int32_t code) {
    TargetResult result;
    result.index = 7;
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
    page.confirmed = true;
    page.printerStatus = DecodeStatus({0x12, 0x12, 0x12, 0x12});

    TargetResult refused;
    refused.index = 12;
    refused.target = "tcp:127.0.0.1:1";
    refused.kind = TargetKind::kTcp;
    refused.test = Command::kPrint;
    refused.openError = "127.0.0.1:1 refused the connection";

    TargetResult unplugged = Opened("device:/dev/usb/lp0", Command::kPrint, MORVANE_RESULT_PORT_FAILED);
    unplugged.linkError = "the device was unplugged";

    // The link's own words in brackets stay the only brackets.
    TargetResult hungUp = Opened("device:/dev/null", Command::kPrint, MORVANE_RESULT_PORT_FAILED);
    hungUp.linkError = "the link hung up (unplugged or switched off?)";

    TargetResult silent = Opened("serial:/dev/ttyS0", Command::kDrawer, MORVANE_RESULT_NO_REPLY);

    TargetResult kicks = Opened("virtual:58mm", Command::kDrawer, MORVANE_RESULT_SUCCESS);
    kicks.facts.drawerKicks = {{1, 200, 200}, {0, 50, 100}};
    kicks.confirmed = true;
    kicks.printerStatus = DecodeStatus({0x16, 0x12, 0x12, 0x12});
    kicks.drawerSensor = DrawerSensorReading{false, true};

    TargetResult noKick = Opened("virtual:58mm", Command::kDrawer, MORVANE_RESULT_PORT_FAILED);
    noKick.facts.drawerKicks.emplace();

    // The page could not be written: the test passed, the run did not, and
    // that cause wins over the link's.
    TargetResult unwritten = Opened("virtual:80mm", Command::kPrint, MORVANE_RESULT_SUCCESS);
    unwritten.facts.error = "cannot open /x/p.png";
    unwritten.linkError = "ignored";

    // The library passed, the printer's status did not.
    TargetResult paperOut = Opened("tcp:10.0.0.5:9100", Command::kPrint, MORVANE_RESULT_SUCCESS);
    paperOut.confirmed = true;
    paperOut.printerStatus = DecodeStatus({0x1A, 0x32, 0x12, 0x7E});
    StatusProblems(*paperOut.printerStatus, &paperOut.problems, &paperOut.warnings);

    // A one-way link: the library passed, nothing could confirm it.
    TargetResult oneWay = Opened("device:/dev/usb/lp0", Command::kDrawer, MORVANE_RESULT_SUCCESS);
    oneWay.warnings = {"the link carries no replies"};
    oneWay.drawerSensor.emplace();

    TargetResult status;
    status.target = "serial:/dev/ttyUSB0";
    status.test = Command::kStatus;
    status.opened = true;
    status.confirmed = true;
    status.printerStatus = DecodeStatus({0x12, 0x12, 0x12, 0x1E});
    StatusProblems(*status.printerStatus, &status.problems, &status.warnings);

    // A signal stopped the tests: the line says so first, with how far the
    // test came, whatever code the stopped port left the library with.
    TargetResult interrupted = Opened("tcp:127.0.0.1:9100", Command::kPrint, MORVANE_RESULT_PORT_FAILED);
    interrupted.kind = TargetKind::kTcp;
    interrupted.progress = {0, 10, 40};
    interrupted.interruptedBy = "SIGINT";
    interrupted.linkError = "stopped by SIGINT";
    TargetResult notOpened = refused;
    notOpened.test = Command::kDrawer;
    notOpened.interruptedBy = "SIGTERM";
    notOpened.openError = "stopped by SIGTERM before the connection was made";

    const std::string kFailed = "the link to the printer failed; check the cable or network and that the printer stays on";
    const std::string kNoReply =
        "the printer sent no reply in time; check that the printer is on and online, the baud rate, and that the "
        "link carries replies back (raise --timeout for a slow printer)";
    struct Row {
        const char* label;
        const TargetResult& result;
        bool succeeded;
        std::string text;
        std::string json;
    };
    const Row rows[] = {
        {"page written", page, true,
         "virtual:80mm: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
         "virtual:80mm: page written to out/\"page\".png\n"
         "virtual:80mm: printer status: online, drawer sensor low (status bytes 12 12 12 12)\n"
         "virtual:80mm: verdict: pass\n",
         R"({"index":7,"target":"virtual:80mm","test":"print","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the port took every byte of the test","success":true,"progress":[0,100],"bytesSent":5,"bytesReceived":2,)"
         R"("seconds":0.250,"png":"out/\"page\".png","verdict":"pass","problems":[],"warnings":[],"confirmed":true,)"
         R"("printerStatus":{"online":true,"coverOpen":false,"feedButton":false,"paperEnd":false,"paperNearEnd":false,)"
         R"("stoppedByPaperEnd":false,"mechanicalError":false,"autocutterError":false,"unrecoverableError":false,)"
         R"("autoRecoverableError":false,"drawerSensor":"low","statusBytes":[18,18,18,18]},"drawerSensor":null})"},
        {"target that did not open", refused, false, "",
         R"({"index":12,"target":"tcp:127.0.0.1:1","test":"print","result":null,"resultName":null,"meaning":null,)"
         R"("success":false,"progress":[],"bytesSent":0,"bytesReceived":0,"seconds":0.000,)"
         R"("error":"127.0.0.1:1 refused the connection","verdict":"fail",)"
         R"("problems":["127.0.0.1:1 refused the connection"],"warnings":[],"confirmed":null,"printerStatus":null,)"
         R"("drawerSensor":null})"},
        {"link lost", unplugged, false,
         "device:/dev/usb/lp0: -60 MORVANE_RESULT_PORT_FAILED: the link to the printer failed: "
         "the device was unplugged; check the cable or network and that the printer stays on\n"
         "device:/dev/usb/lp0: verdict: fail\n",
         R"({"index":7,"target":"device:/dev/usb/lp0","test":"print","result":-60,"resultName":"MORVANE_RESULT_PORT_FAILED",)"
         R"("meaning":"the link to the printer failed","success":false,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"error":"the device was unplugged","verdict":"fail",)"
         R"("problems":["the link to the printer failed: the device was unplugged; check the cable or network and )"
         R"(that the printer stays on"],"warnings":[],"confirmed":null,)"
         R"("printerStatus":null,"drawerSensor":null})"},
        {"the link hung up", hungUp, false,
         "device:/dev/null: -60 MORVANE_RESULT_PORT_FAILED: the link to the printer failed: the link hung up "
         "(unplugged or switched off?); check the cable or network and that the printer stays on\n"
         "device:/dev/null: verdict: fail\n",
         R"({"index":7,"target":"device:/dev/null","test":"print","result":-60,"resultName":"MORVANE_RESULT_PORT_FAILED",)"
         R"("meaning":"the link to the printer failed","success":false,"progress":[0,100],"bytesSent":5,)"
         R"j("bytesReceived":2,"seconds":0.250,"error":"the link hung up (unplugged or switched off?)","verdict":"fail",)j"
         R"j("problems":["the link to the printer failed: the link hung up (unplugged or switched off?); check the )j"
         R"(cable or network and that the printer stays on"],"warnings":[],"confirmed":null,)"
         R"("printerStatus":null,"drawerSensor":null})"},
        {"no reply: the hint is in both", silent, false,
         "serial:/dev/ttyS0: -64 MORVANE_RESULT_NO_REPLY: " + kNoReply + "\n" +
             "serial:/dev/ttyS0: verdict: fail\n",
         R"({"index":7,"target":"serial:/dev/ttyS0","test":"drawer","result":-64,"resultName":"MORVANE_RESULT_NO_REPLY",)"
         R"("meaning":"the printer sent no reply in time","success":false,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"verdict":"fail","problems":[")" + kNoReply + R"("],"warnings":[],)"
         R"("confirmed":null,"printerStatus":null,"drawerSensor":null})"},
        {"drawer kicks seen, the sensor changed", kicks, true,
         "virtual:58mm: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
         "virtual:58mm: drawer kick seen on connector 1: on 200 ms, off 200 ms\n"
         "virtual:58mm: drawer kick seen on connector 0: on 50 ms, off 100 ms\n"
         "virtual:58mm: printer status: online, drawer sensor high (status bytes 16 12 12 12)\n"
         "virtual:58mm: drawer sensor: changed (the drawer opened); before low, after high\n"
         "virtual:58mm: verdict: pass\n",
         R"({"index":7,"target":"virtual:58mm","test":"drawer","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the port took every byte of the test","success":true,"progress":[0,100],"bytesSent":5,"bytesReceived":2,)"
         R"("seconds":0.250,"drawerKicks":[{"connector":1,"onMillis":200,"offMillis":200},)"
         R"({"connector":0,"onMillis":50,"offMillis":100}],"verdict":"pass","problems":[],"warnings":[],)"
         R"("confirmed":true,"printerStatus":{"online":true,"coverOpen":false,"feedButton":false,"paperEnd":false,)"
         R"("paperNearEnd":false,"stoppedByPaperEnd":false,"mechanicalError":false,"autocutterError":false,)"
         R"("unrecoverableError":false,"autoRecoverableError":false,"drawerSensor":"high","statusBytes":[22,18,18,18]},)"
         R"("drawerSensor":{"before":"low","after":"high","changed":true}})"},
        {"no drawer kick seen", noKick, false,
         "virtual:58mm: -60 MORVANE_RESULT_PORT_FAILED: " + kFailed + "\n" +
             "virtual:58mm: the virtual printer saw no drawer kick\n"
             "virtual:58mm: verdict: fail\n",
         R"({"index":7,"target":"virtual:58mm","test":"drawer","result":-60,"resultName":"MORVANE_RESULT_PORT_FAILED",)"
         R"("meaning":"the link to the printer failed","success":false,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"drawerKicks":[],"verdict":"fail",)"
         R"("problems":[")" + kFailed + R"("],"warnings":[],"confirmed":null,"printerStatus":null,)"
         R"("drawerSensor":null})"},
        {"page not written", unwritten, false,
         "virtual:80mm: failed: the test ran to its end (1 MORVANE_RESULT_SUCCESS) but the page was not written: "
         "cannot open /x/p.png\n"
         "virtual:80mm: verdict: fail\n",
         R"({"index":7,"target":"virtual:80mm","test":"print","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the port took every byte of the test","success":false,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"error":"cannot open /x/p.png","pngError":"cannot open /x/p.png",)"
         R"("verdict":"fail",)"
         R"("problems":["cannot open /x/p.png"],)"
         R"("warnings":[],"confirmed":null,"printerStatus":null,"drawerSensor":null})"},
        {"the page went out, the paper did not last", paperOut, false,
         "tcp:10.0.0.5:9100: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
         "tcp:10.0.0.5:9100: problem: the printer is offline\n"
         "tcp:10.0.0.5:9100: problem: the printer is out of paper\n"
         "tcp:10.0.0.5:9100: problem: printing stopped at the paper end\n"
         "tcp:10.0.0.5:9100: warning: the paper is nearly out\n"
         "tcp:10.0.0.5:9100: printer status: offline, drawer sensor low (status bytes 1A 32 12 7E)\n"
         "tcp:10.0.0.5:9100: verdict: fail\n",
         R"({"index":7,"target":"tcp:10.0.0.5:9100","test":"print","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the port took every byte of the test","success":false,"progress":[0,100],"bytesSent":5,"bytesReceived":2,)"
         R"("seconds":0.250,"error":"the printer is offline","verdict":"fail","problems":["the printer is offline",)"
         R"("the printer is out of paper","printing stopped at the paper end"],"warnings":["the paper is nearly out"],)"
         R"("confirmed":true,"printerStatus":{"online":false,"coverOpen":false,"feedButton":false,"paperEnd":true,)"
         R"("paperNearEnd":true,"stoppedByPaperEnd":true,"mechanicalError":false,"autocutterError":false,)"
         R"("unrecoverableError":false,"autoRecoverableError":false,"drawerSensor":"low","statusBytes":[26,50,18,126]},)"
         R"("drawerSensor":null})"},
        {"a one-way link", oneWay, true,
         "device:/dev/usb/lp0: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
         "device:/dev/usb/lp0: warning: the link carries no replies\n"
         "device:/dev/usb/lp0: drawer sensor: not readable; before not readable, after not readable\n"
         "device:/dev/usb/lp0: verdict: unconfirmed\n",
         R"({"index":7,"target":"device:/dev/usb/lp0","test":"drawer","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the port took every byte of the test","success":true,"progress":[0,100],"bytesSent":5,"bytesReceived":2,)"
         R"("seconds":0.250,"verdict":"unconfirmed","problems":[],"warnings":["the link carries no replies"],)"
         R"("confirmed":null,"printerStatus":null,"drawerSensor":{"before":null,"after":null,"changed":null}})"},
        {"status on its own", status, true,
         "serial:/dev/ttyUSB0: warning: the paper is nearly out\n"
         "serial:/dev/ttyUSB0: printer status: online, drawer sensor low (status bytes 12 12 12 1E)\n"
         "serial:/dev/ttyUSB0: verdict: pass\n",
         R"({"index":0,"target":"serial:/dev/ttyUSB0","test":"status","result":null,"resultName":null,"meaning":null,)"
         R"("success":true,"progress":[],"bytesSent":0,"bytesReceived":0,"seconds":0.000,"verdict":"pass",)"
         R"("problems":[],"warnings":["the paper is nearly out"],"confirmed":true,"printerStatus":{"online":true,)"
         R"("coverOpen":false,"feedButton":false,"paperEnd":false,"paperNearEnd":true,"stoppedByPaperEnd":false,)"
         R"("mechanicalError":false,"autocutterError":false,"unrecoverableError":false,"autoRecoverableError":false,)"
         R"("drawerSensor":"low","statusBytes":[18,18,18,30]},"drawerSensor":null})"},
        {"interrupted mid-test", interrupted, false,
         "tcp:127.0.0.1:9100: interrupted by SIGINT at 40% of the test (the library stopped with -60 "
         "MORVANE_RESULT_PORT_FAILED)\n"
         "tcp:127.0.0.1:9100: verdict: interrupted\n",
         R"({"index":7,"target":"tcp:127.0.0.1:9100","test":"print","result":-60,"resultName":"MORVANE_RESULT_PORT_FAILED",)"
         R"("meaning":"the link to the printer failed","success":false,"progress":[0,10,40],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"error":"stopped by SIGINT","interrupted":"SIGINT",)"
         R"("verdict":"interrupted","problems":[)"
         "\"interrupted by SIGINT at 40% of the test (the library stopped with -60 MORVANE_RESULT_PORT_FAILED)\""
         R"(],"warnings":[],"confirmed":null,)"
         R"("printerStatus":null,"drawerSensor":null})"},
        {"interrupted before the link was open", notOpened, false,
         "tcp:127.0.0.1:1: interrupted by SIGTERM before the link was open\n",
         R"({"index":12,"target":"tcp:127.0.0.1:1","test":"drawer","result":null,"resultName":null,"meaning":null,)"
         R"("success":false,"progress":[],"bytesSent":0,"bytesReceived":0,"seconds":0.000,)"
         R"("error":"stopped by SIGTERM before the connection was made","interrupted":"SIGTERM",)"
         R"("verdict":"interrupted","problems":["stopped by SIGTERM before the connection was made"],"warnings":[],)"
         R"("confirmed":null,"printerStatus":null,"drawerSensor":null})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(row.result.Succeeded(), row.succeeded);
        EXPECT_EQ(ResultText(row.result), row.text);
        EXPECT_EQ(ResultJson(row.result), row.json);
        // A technician reads the same words in either form: each problem of
        // the JSON ends a line of the text, but for the messages of the open
        // and of the page, which go to the error stream.
        clitest::JsonValue json;
        ASSERT_TRUE(clitest::ParseJson(row.json, &json));
        ASSERT_NE(json.Find("problems"), nullptr);
        for (const clitest::JsonValue& problem : json.Find("problems")->items) {
            if (problem.text == row.result.openError || problem.text == row.result.facts.error) continue;
            EXPECT_NE(ResultText(row.result).find(": " + problem.text + "\n"), std::string::npos) << problem.text;
        }
        // Only a confirmed pass may be called a success, in either form.
        if (row.result.Judge() != Verdict::kPass) {
            EXPECT_EQ(ResultText(row.result).find("succeeded"), std::string::npos);
            EXPECT_EQ(ResultJson(row.result).find("succeeded"), std::string::npos);
        }
    }
}

// What went wrong goes to the error stream, the result to the output, in
// either form: a target that could not be opened has no text line at all.
TEST(ResultOutput, MessagesGoToTheErrorStream) {
    TargetResult refused;
    refused.target = "serial:/dev/ttyUSB0";
    refused.test = Command::kDrawer;
    refused.openError = "no such serial port /dev/ttyUSB0";
    TargetResult unwritten = Opened("virtual:80mm", Command::kPrint, MORVANE_RESULT_SUCCESS);
    unwritten.facts.error = "cannot open /x/p.png";
    struct Row {
        const char* label;
        const TargetResult& result;
        bool json;
        const char* out;
        const char* errors;
    };
    const Row rows[] = {
        {"refused, as text", refused, false, "", "morvane: no such serial port /dev/ttyUSB0\n"},
        {"refused, as JSON", refused, true,
         R"({"index":0,"target":"serial:/dev/ttyUSB0","test":"drawer","result":null,"resultName":null,"meaning":null,)"
         R"("success":false,"progress":[],"bytesSent":0,"bytesReceived":0,"seconds":0.000,)"
         R"("error":"no such serial port /dev/ttyUSB0","verdict":"fail","problems":["no such serial port /dev/ttyUSB0"],)"
         R"("warnings":[],"confirmed":null,"printerStatus":null,"drawerSensor":null})"
         "\n",
         "morvane: no such serial port /dev/ttyUSB0\n"},
        {"page not written, as text", unwritten, false,
         "virtual:80mm: failed: the test ran to its end (1 MORVANE_RESULT_SUCCESS) but the page was not written: "
         "cannot open /x/p.png\n"
         "virtual:80mm: verdict: fail\n",
         "morvane: cannot open /x/p.png\n"},
        {"page not written, as JSON", unwritten, true,
         R"({"index":7,"target":"virtual:80mm","test":"print","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the port took every byte of the test","success":false,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"error":"cannot open /x/p.png","pngError":"cannot open /x/p.png",)"
         R"("verdict":"fail","problems":["cannot open /x/p.png"],"warnings":[],"confirmed":null,"printerStatus":null,)"
         R"("drawerSensor":null})"
         "\n",
         "morvane: cannot open /x/p.png\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        char* outText = nullptr;
        char* errorText = nullptr;
        size_t outSize = 0;
        size_t errorSize = 0;
        std::FILE* out = open_memstream(&outText, &outSize);
        std::FILE* errors = open_memstream(&errorText, &errorSize);
        ASSERT_NE(out, nullptr);
        ASSERT_NE(errors, nullptr);
        WriteResult(row.result, row.json, out, errors);
        std::fclose(out);
        std::fclose(errors);
        EXPECT_EQ(std::string(outText, outSize), row.out);
        EXPECT_EQ(std::string(errorText, errorSize), row.errors);
        std::free(outText);
        std::free(errorText);
    }
}

// Targets that failed alike share one cause, whatever their address, and
// the summary lists the most common first with a few of its targets.
TEST(ResultOutput, FailuresGroupByCause) {
    std::vector<TargetResult> results;
    for (const char* address : {"10.0.0.5:9100", "10.0.0.6:9100", "10.0.0.7:9100", "10.0.0.8:9100"}) {
        TargetResult refused;
        refused.target = std::string("tcp:") + address;
        refused.openError = std::string(address) + " refused the connection";
        results.push_back(refused);
    }
    results.push_back(Opened("serial:/dev/ttyS0", Command::kPrint, MORVANE_RESULT_NO_REPLY));
    results.push_back(Opened("virtual:80mm", Command::kPrint, MORVANE_RESULT_SUCCESS));

    EXPECT_EQ(FailureCause(results[0]), "<target> refused the connection");
    EXPECT_EQ(FailureCause(results[3]), FailureCause(results[0]));
    EXPECT_EQ(FailureCause(results[4]), "MORVANE_RESULT_NO_REPLY: the printer sent no reply in time");
    EXPECT_EQ(FailureCause(results[5]), "");

    std::vector<FailureGroup> groups(2);
    groups[0] = {FailureCause(results[4]), 1, {results[4].target}};
    groups[1] = {FailureCause(results[0]), 4, {results[0].target, results[1].target, results[2].target}};
    EXPECT_EQ(FailureSummaryText(groups, 1200),
              "5 of 1,200 targets failed:\n"
              "  4 x <target> refused the connection\n"
              "    tcp:10.0.0.5:9100, tcp:10.0.0.6:9100, tcp:10.0.0.7:9100 and 1 more\n"
              "  1 x MORVANE_RESULT_NO_REPLY: the printer sent no reply in time\n"
              "    serial:/dev/ttyS0\n");
    EXPECT_EQ(FailureSummaryText({}, 3), "");
    for (const auto& [number, text] : std::vector<std::pair<size_t, std::string>>{
             {0, "0"}, {999, "999"}, {1000, "1,000"}, {10000, "10,000"}, {1234567, "1,234,567"}}) {
        EXPECT_EQ(GroupedNumber(number), text);
    }
}

}  // namespace
}  // namespace morvane::cli
