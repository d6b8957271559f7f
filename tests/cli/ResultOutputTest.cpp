// A target's result as the command writes it, byte for byte: scripts parse
// both the text and the JSON, and a technician reads the headline first.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "cli/CRunSummary.h"
#include "cli/Json.h"
#include "cli/MiniJson.h"
#include "cli/ResultOutput.h"
#include "morvane/morvane.h"

namespace morvane::cli {
namespace {

// The base of the results whose link was open. The numbers are fixed so that the expected strings
// can repeat them: index 7, 5 bytes sent, 2 received, and 0.25 seconds, which the JSON writes as
// 0.250. No status is set, so a result used as it stands has "confirmed" and "printerStatus" null.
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

// The flag shows in three places of the output: "(simulated)" after the target in the headline, a
// closing line in the text, and "simulated":true in the JSON.
TargetResult Simulated(const char* target, Command test, int32_t code) {
    TargetResult result = Opened(target, test, code);
    result.simulated = true;
    return result;
}

// Leaves opened, code, progress and the byte counts at their defaults, so the JSON has a null
// result, an empty progress list and zeros, and the text has no library line.
TargetResult Refused(const std::string& address, size_t index) {
    TargetResult refused;
    refused.index = index;
    refused.target = "tcp:" + address;
    refused.kind = TargetKind::kTcp;
    refused.test = Command::kPrint;
    // This sentence is printed as it stands in the problem line, while the headline takes its
    // wording from the cause. The address is therefore in the sentence but not in the cause, which
    // lets the summary group refusals from different addresses.
    refused.openError = address + " refused the connection: check the address";
    refused.openCause = Cause::kRefused;
    return refused;
}

// Takes the result by value, so a caller can pass a temporary and goes on with the copy that is
// returned. The problems and warnings come from StatusFindings, so a row's expected findings
// follow from its four bytes alone.
TargetResult WithStatus(TargetResult result, std::array<uint8_t, 4> bytes) {
    // Confirmed means that the printer answered the status requests, not that it is well: the
    // paper-out row has "confirmed":true beside "verdict":"fail".
    result.confirmed = true;
    result.printerStatus = DecodeStatus(bytes);
    StatusFindings(*result.printerStatus, &result.problems, &result.warnings);
    return result;
}

// The status object that two rows share, both with four bytes of 0x12, which the JSON writes in
// decimal as 18. It starts without a comma and ends without one, so the literals around it have to
// supply them.
const std::string kAllWell =
    R"("printerStatus":{"online":true,"coverOpen":false,"feedButton":false,"paperEnd":false,"paperNearEnd":false,)"
    R"("stoppedByPaperEnd":false,"mechanicalError":false,"autocutterError":false,"unrecoverableError":false,)"
    R"("autoRecoverableError":false,"drawerSensor":"low","statusBytes":[18,18,18,18]})";

// The results are built by hand, so no printer or library takes part. Each local below differs
// from the base in the few fields its row is about; the table then pairs it with the exact text
// and JSON, and the loop at the end compares both forms with the table and with each other.
TEST(ResultOutput, TextAndJsonCarryEveryFact) {
    TargetResult page =
        WithStatus(Simulated("virtual:80mm", Command::kPrint, MORVANE_RESULT_SUCCESS), {0x12, 0x12, 0x12, 0x12});
    // The quotes in the path show the difference between the two forms: the text writes them as
    // they are, the JSON has to escape them as \" to stay parseable.
    page.facts.pagePath = "out/\"page\".png";

    TargetResult unplugged = Opened("device:/dev/usb/lp0", Command::kPrint, MORVANE_RESULT_PORT_FAILED);
    // The link's own error is put into the middle of the problem sentence, between the meaning of
    // the result code and the check to make: "the link to the printer failed: the device was
    // unplugged; check the cable...".
    unplugged.linkError = "the device was unplugged";

    // Nothing but the result code is known here, so the problem sentence is the code's meaning
    // followed by its check, and the cause is result-no-reply.
    TargetResult silent = Opened("serial:/dev/ttyS0", Command::kDrawer, MORVANE_RESULT_NO_REPLY);

    TargetResult kicks =
        WithStatus(Simulated("virtual:58mm", Command::kDrawer, MORVANE_RESULT_SUCCESS), {0x16, 0x12, 0x12, 0x12});
    // Connector, milliseconds on, milliseconds off. Connector 1 stands before connector 0 on
    // purpose: the kicks must be written in the order they are listed, not sorted by connector.
    kicks.facts.drawerKicks = {{1, 200, 200}, {0, 50, 100}};
    // The level before the kick, then the level after it: false is low, true is high, and a change
    // means that the drawer opened. The 0x16 above agrees, as its bit 0x04 is the drawer pin. With
    // a reading present, the printer status line of the text leaves the sensor out and a line of
    // its own tells it.
    kicks.drawerSensor = DrawerSensorReading{false, true};

    // The page could not be written: the test passed, the run did not.
    TargetResult unwritten = Simulated("virtual:80mm", Command::kPrint, MORVANE_RESULT_SUCCESS);
    // The JSON carries this message twice: bare as "pngError", and with the check to make added as
    // "error". The result stays 1 and its meaning unchanged, yet "success" is false, so a script
    // must not judge the run by the result code alone.
    unwritten.facts.error = "cannot open /x/p.png";

    // The library passed, the printer's status did not: the paper comes
    // first, the offline state it brings last.
    const TargetResult paperOut =
        WithStatus(Opened("tcp:10.0.0.5:9100", Command::kPrint, MORVANE_RESULT_SUCCESS), {0x1A, 0x32, 0x12, 0x7E});

    // A one-way link: the library passed, nothing could confirm it.
    TargetResult oneWay = Opened("device:/dev/usb/lp0", Command::kDrawer, MORVANE_RESULT_SUCCESS);
    // The verdict is "unconfirmed" and the headline says UNCONFIRMED, not WARN, although the one
    // finding is a warning. "success" stays true, and "confirmed" is null because no status was
    // set.
    oneWay.warnings = {Find(Cause::kNoReplies, "the link carries no replies")};
    // An emplaced reading without levels is not the same as no reading: it gives the line "not
    // readable" and an object of three nulls, where a result without a reading gives no line and
    // "drawerSensor":null.
    oneWay.drawerSensor.emplace();

    // A status request on its own involves no library test, so the code 0 passed here must not
    // show: result, resultName and meaning are null and the text has no library line. 0x1E is 0x12
    // with both near-end bits, 30 in the JSON. A warning leaves the verdict at "pass" and changes
    // just the headline's word to WARN.
    TargetResult status = WithStatus(Opened("serial:/dev/ttyUSB0", Command::kStatus, 0), {0x12, 0x12, 0x12, 0x1E});
    // Zero is a valid index and has to be written like another number, not left out as if it were
    // unset.
    status.index = 0;
    // Opened fills in 0 and 100, so the list has to be emptied to get "progress":[].
    status.progress.clear();

    // A drawer without a sensor: a warning that names the connector.
    TargetResult unchanged =
        WithStatus(Opened("tcp:10.0.0.9:9100", Command::kDrawer, MORVANE_RESULT_SUCCESS), {0x12, 0x12, 0x12, 0x12});
    // Both levels were read and both were low, so "changed" is false rather than null, unlike the
    // reading of the one-way link.
    unchanged.drawerSensor = DrawerSensorReading{false, false};
    // The last argument gives the check to make, here with the connector's number. It must reach
    // the headline as well as the warning line, as the expected strings show. The finding is added
    // after WithStatus has put in those of the status bytes.
    unchanged.warnings.push_back(
        Find(Cause::kDrawerUnchanged, "", "check that a drawer is plugged into connector 1 and that it has a sensor"));
    // Adds the closing "chosen" line to the text; the expected JSON has no key for it.
    unchanged.chosen = true;

    // A signal stopped the tests: the line says so first, with how far the
    // test came, whatever code the stopped port left the library with.
    TargetResult interrupted = Opened("tcp:127.0.0.1:9100", Command::kPrint, MORVANE_RESULT_PORT_FAILED);
    // The last value is the one reported: the sentence says "at 40% of the test".
    interrupted.progress = {0, 10, 40};
    // The interruption outranks the code. With -60 and no signal the cause would be
    // result-port-failed, as in the unplugged row; here "interrupted" is the one cause, and the
    // code is mentioned inside the sentence instead.
    interrupted.interruptedBy = "SIGINT";
    // Set so that the row can show it is left out: neither expected form repeats this message,
    // since the problem already names the signal.
    interrupted.linkError = "stopped by SIGINT";
    // Starts from a refused connection, so the cause kRefused is still set; the expected causes
    // hold "interrupted" alone, which shows that the signal outranks an open error too.
    TargetResult notOpened = Refused("127.0.0.1:1", 12);
    notOpened.test = Command::kDrawer;
    notOpened.interruptedBy = "SIGTERM";
    // The expected problem begins "interrupted by SIGTERM", not "stopped by", and gives no
    // percentage and no code, because no test had started.
    notOpened.openError = "stopped by SIGTERM before the link was open";

    // The expected strings are std::string because some are joined at run time with kAllWell.
    struct Row {
        const char* label;
        TargetResult result;
        std::string text;
        std::string json;
    };
    // The text keeps one order: headline, problems, warnings, library, what the virtual printer
    // saw, printer status, drawer sensor, then the simulated or chosen line. In the JSON, "error"
    // is there when there is a problem and repeats the first one. A literal that contains a
    // parenthesis followed by a quote, as after "(9100 on most)", uses the delimiter j, since a
    // plain raw string would end at that point.
    const Row rows[] = {
        {"a page on the virtual printer", page,
         "PASS virtual:80mm (simulated): the printer took the page and reports no problem\n"
         "  library: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
         "  page written to out/\"page\".png\n"
         "  printer status: online, drawer sensor low (status bytes 0x12 0x12 0x12 0x12)\n"
         "  simulated: the built-in virtual printer; no real printer was tested\n",
         R"({"index":7,"target":"virtual:80mm","test":"print","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the port took every byte of the test","success":true,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"png":"out/\"page\".png","verdict":"pass","problems":[],"warnings":[],)"
         R"("causes":[],"headline":{"word":"PASS","text":"virtual:80mm (simulated): the printer took the page and )"
         R"(reports no problem"},"simulated":true,"confirmed":true,)" +
             kAllWell + R"(,"drawerSensor":null})"},
        {"a target that did not open", Refused("127.0.0.1:1", 12),
         "FAIL tcp:127.0.0.1:1: connection refused: check the address and that the printer takes raw print jobs on "
         "that port (9100 on most)\n"
         "  problem: 127.0.0.1:1 refused the connection: check the address\n",
         R"({"index":12,"target":"tcp:127.0.0.1:1","test":"print","result":null,"resultName":null,"meaning":null,)"
         R"("success":false,"progress":[],"bytesSent":0,"bytesReceived":0,"seconds":0.000,)"
         R"("error":"127.0.0.1:1 refused the connection: check the address","verdict":"fail",)"
         R"("problems":["127.0.0.1:1 refused the connection: check the address"],"warnings":[],"causes":["refused"],)"
         R"("headline":{"word":"FAIL","text":"tcp:127.0.0.1:1: connection refused: check the address and that the )"
         R"j(printer takes raw print jobs on that port (9100 on most)"},"simulated":false,"confirmed":null,)j"
         R"("printerStatus":null,"drawerSensor":null})"},
        {"the link lost mid-page", unplugged,
         "FAIL device:/dev/usb/lp0: link failed: check the cable or network and that the printer stays on\n"
         "  problem: the link to the printer failed: the device was unplugged; check the cable or network and that "
         "the printer stays on\n"
         "  library: -60 MORVANE_RESULT_PORT_FAILED: the link to the printer failed\n",
         R"({"index":7,"target":"device:/dev/usb/lp0","test":"print","result":-60,"resultName":"MORVANE_RESULT_PORT_FAILED",)"
         R"("meaning":"the link to the printer failed","success":false,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"error":"the link to the printer failed: the device was unplugged; check )"
         R"(the cable or network and that the printer stays on","verdict":"fail",)"
         R"("problems":["the link to the printer failed: the device was unplugged; check the cable or network and )"
         R"(that the printer stays on"],"warnings":[],"causes":["result-port-failed"],"headline":{"word":"FAIL",)"
         R"("text":"device:/dev/usb/lp0: link failed: check the cable or network and that the printer stays on"},)"
         R"("simulated":false,"confirmed":null,"printerStatus":null,"drawerSensor":null})"},
        {"no reply to the library", silent,
         "FAIL serial:/dev/ttyS0: no reply: check that the printer is on and online, the baud rate, and that the link "
         "carries replies back (raise --timeout for a slow printer)\n"
         "  problem: the printer sent no reply in time; check that the printer is on and online, the baud rate, and "
         "that the link carries replies back (raise --timeout for a slow printer)\n"
         "  library: -64 MORVANE_RESULT_NO_REPLY: the printer sent no reply in time\n",
         R"({"index":7,"target":"serial:/dev/ttyS0","test":"drawer","result":-64,"resultName":"MORVANE_RESULT_NO_REPLY",)"
         R"("meaning":"the printer sent no reply in time","success":false,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"error":"the printer sent no reply in time; check that the printer is )"
         R"(on and online, the baud rate, and that the link carries replies back (raise --timeout for a slow )"
         R"j(printer)","verdict":"fail","problems":["the printer sent no reply in time; check that the printer is on )j"
         R"j(and online, the baud rate, and that the link carries replies back (raise --timeout for a slow printer)"],)j"
         R"("warnings":[],"causes":["result-no-reply"],"headline":{"word":"FAIL","text":"serial:/dev/ttyS0: no )"
         R"(reply: check that the printer is on and online, the baud rate, and that the link carries replies back )"
         R"j((raise --timeout for a slow printer)"},"simulated":false,"confirmed":null,"printerStatus":null,)j"
         R"("drawerSensor":null})"},
        {"drawer kicks seen, the sensor changed", kicks,
         "PASS virtual:58mm (simulated): the printer took the drawer kick and the drawer opened\n"
         "  library: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
         "  drawer kick seen on connector 1: on 200 ms, off 200 ms\n"
         "  drawer kick seen on connector 0: on 50 ms, off 100 ms\n"
         "  printer status: online (status bytes 0x16 0x12 0x12 0x12)\n"
         "  drawer sensor: changed, so the drawer opened: closed before the kick (low), open after it (high)\n"
         "  simulated: the built-in virtual printer; no real printer was tested\n",
         R"({"index":7,"target":"virtual:58mm","test":"drawer","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the port took every byte of the test","success":true,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"drawerKicks":[{"connector":1,"onMillis":200,"offMillis":200},)"
         R"({"connector":0,"onMillis":50,"offMillis":100}],"verdict":"pass","problems":[],"warnings":[],"causes":[],)"
         R"("headline":{"word":"PASS","text":"virtual:58mm (simulated): the printer took the drawer kick and the )"
         R"(drawer opened"},"simulated":true,"confirmed":true,"printerStatus":{"online":true,"coverOpen":false,)"
         R"("feedButton":false,"paperEnd":false,"paperNearEnd":false,"stoppedByPaperEnd":false,"mechanicalError":false,)"
         R"("autocutterError":false,"unrecoverableError":false,"autoRecoverableError":false,"drawerSensor":"high",)"
         R"("statusBytes":[22,18,18,18]},"drawerSensor":{"before":"low","after":"high","changed":true}})"},
        {"the page not written", unwritten,
         "FAIL virtual:80mm (simulated): page not written: check that there is room where --png writes, and that you "
         "may write there\n"
         "  problem: cannot open /x/p.png; check that there is room where --png writes, and that you may write there\n"
         "  library: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
         "  simulated: the built-in virtual printer; no real printer was tested\n",
         R"({"index":7,"target":"virtual:80mm","test":"print","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the port took every byte of the test","success":false,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"error":"cannot open /x/p.png; check that there is room where --png )"
         R"(writes, and that you may write there","pngError":"cannot open /x/p.png","verdict":"fail",)"
         R"("problems":["cannot open /x/p.png; check that there is room where --png writes, and that you may write )"
         R"(there"],"warnings":[],"causes":["page-not-written"],"headline":{"word":"FAIL","text":"virtual:80mm )"
         R"((simulated): page not written: check that there is room where --png writes, and that you may write )"
         R"(there"},"simulated":true,"confirmed":null,"printerStatus":null,"drawerSensor":null})"},
        {"the page went out, the paper did not last", paperOut,
         "FAIL tcp:10.0.0.5:9100: paper end: load a new roll and close the cover\n"
         "  problem: the printer is out of paper; load a new roll and close the cover\n"
         "  problem: printing stopped at the paper end; load a new roll, close the cover and print the test again\n"
         "  problem: the printer is offline; check the printer's panel: its online button, the cover and the paper\n"
         "  warning: the paper is nearly out; have a new roll ready\n"
         "  library: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
         "  printer status: offline, drawer sensor low (status bytes 0x1A 0x32 0x12 0x7E)\n",
         R"({"index":7,"target":"tcp:10.0.0.5:9100","test":"print","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the port took every byte of the test","success":false,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"error":"the printer is out of paper; load a new roll and close the )"
         R"(cover","verdict":"fail","problems":["the printer is out of paper; load a new roll and close the cover",)"
         R"("printing stopped at the paper end; load a new roll, close the cover and print the test again",)"
         R"("the printer is offline; check the printer's panel: its online button, the cover and the paper"],)"
         R"("warnings":["the paper is nearly out; have a new roll ready"],)"
         R"("causes":["paper-end","stopped-by-paper-end","offline","paper-near-end"],"headline":{"word":"FAIL",)"
         R"("text":"tcp:10.0.0.5:9100: paper end: load a new roll and close the cover"},"simulated":false,)"
         R"("confirmed":true,"printerStatus":{"online":false,"coverOpen":false,"feedButton":false,"paperEnd":true,)"
         R"("paperNearEnd":true,"stoppedByPaperEnd":true,"mechanicalError":false,"autocutterError":false,)"
         R"("unrecoverableError":false,"autoRecoverableError":false,"drawerSensor":"low","statusBytes":[26,50,18,126]},)"
         R"("drawerSensor":null})"},
        {"a one-way link", oneWay,
         "UNCONFIRMED device:/dev/usb/lp0: not confirmed: look at the printer: a link that carries replies (TCP, a "
         "serial line, a two-way USB printer) confirms\n"
         "  warning: the link carries no replies; look at the printer: a link that carries replies (TCP, a serial "
         "line, a two-way USB printer) confirms\n"
         "  library: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
         "  drawer sensor: not readable\n",
         R"({"index":7,"target":"device:/dev/usb/lp0","test":"drawer","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the port took every byte of the test","success":true,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"verdict":"unconfirmed","problems":[],"warnings":["the link carries no )"
         R"(replies; look at the printer: a link that carries replies (TCP, a serial line, a two-way USB printer) )"
         R"(confirms"],"causes":["no-replies"],"headline":{"word":"UNCONFIRMED","text":"device:/dev/usb/lp0: not )"
         R"(confirmed: look at the printer: a link that carries replies (TCP, a serial line, a two-way USB printer) )"
         R"(confirms"},"simulated":false,"confirmed":null,"printerStatus":null,)"
         R"("drawerSensor":{"before":null,"after":null,"changed":null}})"},
        {"status on its own, paper near end", status,
         "WARN serial:/dev/ttyUSB0: paper near end: have a new roll ready\n"
         "  warning: the paper is nearly out; have a new roll ready\n"
         "  printer status: online, drawer sensor low (status bytes 0x12 0x12 0x12 0x1E)\n",
         R"({"index":0,"target":"serial:/dev/ttyUSB0","test":"status","result":null,"resultName":null,"meaning":null,)"
         R"("success":true,"progress":[],"bytesSent":5,"bytesReceived":2,"seconds":0.250,"verdict":"pass",)"
         R"("problems":[],"warnings":["the paper is nearly out; have a new roll ready"],"causes":["paper-near-end"],)"
         R"("headline":{"word":"WARN","text":"serial:/dev/ttyUSB0: paper near end: have a new roll ready"},)"
         R"("simulated":false,"confirmed":true,"printerStatus":{"online":true,"coverOpen":false,"feedButton":false,)"
         R"("paperEnd":false,"paperNearEnd":true,"stoppedByPaperEnd":false,"mechanicalError":false,)"
         R"("autocutterError":false,"unrecoverableError":false,"autoRecoverableError":false,"drawerSensor":"low",)"
         R"("statusBytes":[18,18,18,30]},"drawerSensor":null})"},
        {"the drawer's sensor did not change", unchanged,
         "WARN tcp:10.0.0.9:9100: drawer sensor unchanged: check that a drawer is plugged into connector 1 and that "
         "it has a sensor\n"
         "  warning: the drawer sensor did not change; check that a drawer is plugged into connector 1 and that it "
         "has a sensor\n"
         "  library: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
         "  printer status: online (status bytes 0x12 0x12 0x12 0x12)\n"
         "  drawer sensor: unchanged, low before and after the kick (no drawer, one without a sensor, or it did not "
         "open)\n"
         "  chosen: the only receipt printer this machine has, as no target was given\n",
         R"({"index":7,"target":"tcp:10.0.0.9:9100","test":"drawer","result":1,"resultName":"MORVANE_RESULT_SUCCESS",)"
         R"("meaning":"the port took every byte of the test","success":true,"progress":[0,100],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"verdict":"pass","problems":[],"warnings":["the drawer sensor did not )"
         R"(change; check that a drawer is plugged into connector 1 and that it has a sensor"],)"
         R"("causes":["drawer-unchanged"],"headline":{"word":"WARN","text":"tcp:10.0.0.9:9100: drawer sensor )"
         R"(unchanged: check that a drawer is plugged into connector 1 and that it has a sensor"},"simulated":false,)"
         R"("confirmed":true,)" +
             kAllWell + R"(,"drawerSensor":{"before":"low","after":"low","changed":false}})"},
        {"interrupted mid-test", interrupted,
         "INTERRUPTED tcp:127.0.0.1:9100: interrupted: test the printer again to know its state\n"
         "  problem: interrupted by SIGINT at 40% of the test (the library stopped with -60 "
         "MORVANE_RESULT_PORT_FAILED); test the printer again to know its state\n"
         "  library: -60 MORVANE_RESULT_PORT_FAILED: the link to the printer failed\n",
         R"({"index":7,"target":"tcp:127.0.0.1:9100","test":"print","result":-60,"resultName":"MORVANE_RESULT_PORT_FAILED",)"
         R"("meaning":"the link to the printer failed","success":false,"progress":[0,10,40],"bytesSent":5,)"
         R"("bytesReceived":2,"seconds":0.250,"error":"interrupted by SIGINT at 40% of the test (the library stopped )"
         R"(with -60 MORVANE_RESULT_PORT_FAILED); test the printer again to know its state","interrupted":"SIGINT",)"
         R"("verdict":"interrupted","problems":["interrupted by SIGINT at 40% of the test (the library stopped with )"
         R"(-60 MORVANE_RESULT_PORT_FAILED); test the printer again to know its state"],"warnings":[],)"
         R"("causes":["interrupted"],"headline":{"word":"INTERRUPTED","text":"tcp:127.0.0.1:9100: interrupted: test )"
         R"(the printer again to know its state"},"simulated":false,"confirmed":null,"printerStatus":null,)"
         R"("drawerSensor":null})"},
        {"interrupted before the link was open", notOpened,
         "INTERRUPTED tcp:127.0.0.1:1: interrupted: test the printer again to know its state\n"
         "  problem: interrupted by SIGTERM before the link was open; test the printer again to know its state\n",
         R"({"index":12,"target":"tcp:127.0.0.1:1","test":"drawer","result":null,"resultName":null,"meaning":null,)"
         R"("success":false,"progress":[],"bytesSent":0,"bytesReceived":0,"seconds":0.000,)"
         R"("error":"interrupted by SIGTERM before the link was open; test the printer again to know its state",)"
         R"("interrupted":"SIGTERM","verdict":"interrupted","problems":["interrupted by SIGTERM before the link was )"
         R"(open; test the printer again to know its state"],"warnings":[],"causes":["interrupted"],)"
         R"("headline":{"word":"INTERRUPTED","text":"tcp:127.0.0.1:1: interrupted: test the printer again to know its )"
         R"(state"},"simulated":false,"confirmed":null,"printerStatus":null,"drawerSensor":null})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Kept in a variable because the checks below search it again, after the comparison with
        // the table.
        const std::string text = ResultText(row.result);
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(ResultJson(row.result), row.json);
        // The headline is the first line in either form, and every problem
        // and warning of the JSON is a detail line of the text, in order.
        clitest::JsonValue json;
        // Parses the table's JSON, which the line above has just compared with the real output.
        // ASSERT ends the whole test on a failure, as the lookups below would have nothing to work
        // on.
        ASSERT_TRUE(clitest::ParseJson(row.json, &json));
        const clitest::JsonValue* headline = json.Find("headline");
        ASSERT_NE(headline, nullptr);
        // The word and the rest are separate in the JSON and joined by one space in the text. No
        // options are passed to ResultText, so no colour codes stand in the way of this
        // comparison.
        EXPECT_EQ(text.substr(0, text.find('\n')), headline->Find("word")->text + " " + headline->Find("text")->text);
        // Declared outside the loop over the two keys, so the position carries over from the
        // problems to the warnings: a warning line placed ahead of a problem line would not be
        // found.
        size_t at = 0;
        for (const char* key : {"problems", "warnings"}) {
            for (const clitest::JsonValue& item : json.Find(key)->items) {
                // The newline at either end makes the match a whole line, so a sentence that is
                // merely the start of a longer line does not count.
                const std::string line =
                    std::string("\n  ") + (key[0] == 'p' ? "problem: " : "warning: ") + item.text + "\n";
                const size_t found = text.find(line, at);
                EXPECT_NE(found, std::string::npos) << line;
                // Moves to the start of the match, not past it: the newline that ends one line
                // also begins the next pattern, and skipping it would miss a line that follows
                // directly. On a miss the position stays where it was, so one missing line does
                // not make the later ones fail as well.
                if (found != std::string::npos) at = found;
            }
        }
        // A finding has one code, so the counts must add up: the paper-out row has three problems,
        // one warning and four causes.
        EXPECT_EQ(json.Find("causes")->items.size(),
                  json.Find("problems")->items.size() + json.Find("warnings")->items.size());
    }
}

// The headline's word in colour for a terminal, and the details a verbose
// run adds: the bytes and time, the library's progress, each cause's code.
TEST(ResultOutput, ColourAndVerboseAddToTheText) {
    TargetResult out = Opened("tcp:10.0.0.5:9100", Command::kPrint, MORVANE_RESULT_SUCCESS);
    out.progress = {0, 10, 100};
    // Large enough to need a separator: the verbose line writes 1,992, while the JSON form keeps
    // plain digits.
    out.bytesSent = 1992;
    // 0x7E has both paper-end bits and both near-end bits set, which gives one problem and one
    // warning. The first two bytes are 0x12, so neither offline nor stopped-by-paper-end joins
    // them.
    out = WithStatus(out, {0x12, 0x12, 0x12, 0x7E});
    // The colour is reset straight after the word, so the target and the sentence keep the
    // terminal's own colour. Verbose adds the code in brackets to each problem and warning line,
    // but not to the headline, and puts the bytes, time and progress on a last line.
    EXPECT_EQ(ResultText(out, {.verbose = true, .colour = true}),
              "\033[1;31mFAIL\033[0m tcp:10.0.0.5:9100: paper end: load a new roll and close the cover\n"
              "  problem: the printer is out of paper; load a new roll and close the cover [paper-end]\n"
              "  warning: the paper is nearly out; have a new roll ready [paper-near-end]\n"
              "  library: 1 MORVANE_RESULT_SUCCESS: the port took every byte of the test\n"
              "  printer status: online, drawer sensor low (status bytes 0x12 0x12 0x12 0x7E)\n"
              "  sent 1,992 bytes, received 2 in 0.250 s; progress 0 10 100\n");
    struct Row {
        std::array<uint8_t, 4> status;
        const char* word;
    };
    // The other two colours of this test: green (32) for PASS and yellow (33) for WARN, beside the
    // red (31) of the FAIL above. The space after the reset code is part of the expected start.
    for (const Row& row : {Row{{0x12, 0x12, 0x12, 0x12}, "\033[1;32mPASS\033[0m "},
                           Row{{0x12, 0x12, 0x12, 0x1E}, "\033[1;33mWARN\033[0m "}}) {
        const TargetResult result = WithStatus(Opened("tcp:10.0.0.5:9100", Command::kStatus, 0), row.status);
        // rfind with position 0 can match at the very beginning and nowhere else, so 0 means that
        // the text starts with the word; otherwise it returns npos.
        EXPECT_EQ(ResultText(result, {.colour = true}).rfind(row.word, 0), 0u) << ResultText(result, {.colour = true});
    }
}

// A run's closing lines: the count of each verdict, then each cause with
// the check and a few of its targets, failures first and the most common
// first among them; the addresses differ, the cause is one.
TEST(ResultOutput, TheSummaryGroupsTargetsByTheirFirstCause) {
    // The results are added in a mixed order, with the warning between two failures, so that the
    // order of the closing lines has to come from the summary itself.
    CRunSummary summary;
    // Four targets with one cause are one more than the summary names: three are listed, then "and
    // 1 more".
    for (const char* address : {"10.0.0.5:9100", "10.0.0.6:9100", "10.0.0.7:9100", "10.0.0.8:9100"}) {
        summary.Add(Refused(address, 1));
    }
    // These bytes give three problems: paper end, stopped by paper end and offline. The target is
    // counted once, under the first of them.
    summary.Add(
        WithStatus(Opened("tcp:10.0.0.10:9100", Command::kPrint, MORVANE_RESULT_SUCCESS), {0x1A, 0x32, 0x12, 0x72}));
    summary.Add(
        WithStatus(Opened("tcp:10.0.0.11:9100", Command::kPrint, MORVANE_RESULT_SUCCESS), {0x12, 0x12, 0x12, 0x1E}));
    // Offline comes with the open cover, but the target is grouped under cover-open, its first
    // problem. It has one target, like paper end, and follows it in the text.
    summary.Add(
        WithStatus(Opened("tcp:10.0.0.12:9100", Command::kPrint, MORVANE_RESULT_SUCCESS), {0x1A, 0x16, 0x12, 0x12}));
    // The same address five times counts as five: results are counted, not distinct targets.
    // Passes add to the first line and get no group below it.
    for (int i = 0; i < 5; ++i) {
        summary.Add(WithStatus(Opened("tcp:10.0.0.20:9100", Command::kPrint, MORVANE_RESULT_SUCCESS),
                               {0x12, 0x12, 0x12, 0x12}));
    }
    TargetResult stopped = Opened("tcp:10.0.0.30:9100", Command::kPrint, MORVANE_RESULT_PORT_FAILED);
    // Without this the code would make the result a failure; with it the target goes into a count
    // of its own and has no group among the causes.
    stopped.interruptedBy = "SIGINT";
    summary.Add(stopped);
    // The total is 4 refused, 1 paper end, 1 near end, 1 cover open, 5 passes and 1 interrupted,
    // which makes 13. The failures are 4 + 1 + 1 = 6.
    EXPECT_EQ(summary.Text(),
              "13 printers: 5 pass, 6 fail, 1 warn, 1 interrupted\n"
              "  4 fail: connection refused: check the address and that the printer takes raw print jobs on that port "
              "(9100 on most)\n"
              "    tcp:10.0.0.5:9100, tcp:10.0.0.6:9100, tcp:10.0.0.7:9100 and 1 more\n"
              "  1 fail: paper end: load a new roll and close the cover\n"
              "    tcp:10.0.0.10:9100\n"
              "  1 fail: cover open: close the cover, with the paper in\n"
              "    tcp:10.0.0.12:9100\n"
              "  1 warn: paper near end: have a new roll ready\n"
              "    tcp:10.0.0.11:9100\n");
    // With nothing to report the summary is one line. The counts of failures and warnings are
    // written even when they are zero, while the interrupted count is left out.
    CRunSummary clean;
    clean.Add(WithStatus(Opened("tcp:10.0.0.20:9100", Command::kStatus, 0), {0x12, 0x12, 0x12, 0x12}));
    clean.Add(WithStatus(Opened("tcp:10.0.0.21:9100", Command::kStatus, 0), {0x12, 0x12, 0x12, 0x12}));
    EXPECT_EQ(clean.Text(), "2 printers: 2 pass, 0 fail, 0 warn\n");
    // The values sit on both sides of the first separator, 999 and 1,000, and go on to a number
    // that needs two. Zero must give a digit and not an empty text.
    for (const auto& [number, text] : std::vector<std::pair<size_t, std::string>>{
             {0, "0"}, {999, "999"}, {1000, "1,000"}, {10000, "10,000"}, {1234567, "1,234,567"}}) {
        EXPECT_EQ(GroupedNumber(number), text);
    }
}

// The numbers of a result line: seconds to the millisecond, rounded to the
// nearest; counts in plain digits.
TEST(ResultOutput, NumbersAreWrittenInPlace) {
    struct Row {
        double seconds;
        const char* text;
    };
    // 0.0004 is 0.4 ms and rounds down to 0.000; 0.0006 is 0.6 ms and rounds up to 0.001. 1.9996
    // is 1999.6 ms, so the rounding has to carry into the whole seconds and give 2.000. 3600 gets
    // no separator, and 1e-9 must not come out with an exponent.
    for (const Row& row : {Row{0, "0.000"}, Row{0.25, "0.250"}, Row{0.0004, "0.000"}, Row{0.0006, "0.001"},
                           Row{1.9996, "2.000"}, Row{0.012345, "0.012"}, Row{3600, "3600.000"}, Row{1e-9, "0.000"}}) {
        // Fresh for each row, because AppendFixed adds to the end of what is there.
        std::string text;
        AppendFixed(&text, row.seconds, 3);
        EXPECT_EQ(text, row.text) << row.seconds;
    }
    std::string counts;
    // The largest unsigned 64-bit value, which a signed type cannot hold: a conversion to int64_t
    // on the way would show up as a wrong number.
    AppendDecimal(&counts, uint64_t{18446744073709551615u});
    counts.push_back(' ');
    // Goes into the same string as the number before it, which shows that the earlier content is
    // kept. The sign is written and four digits get no separator.
    AppendDecimal(&counts, int64_t{-9998});
    EXPECT_EQ(counts, "18446744073709551615 -9998");
    EXPECT_EQ(JsonString("a\"b\\c\n\t\x01\x7f\u00e9"), "\"a\\\"b\\\\c\\n\\t\\u0001\\u007f\u00e9\"");
}

}  // namespace
}  // namespace morvane::cli
