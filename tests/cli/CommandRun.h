// What the command's tests over real links share: running the command,
// its targets on each link, the in-process reference stream and reading
// what it wrote.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/CLinkPrinter.h"
#include "cli/CTarget.h"
#include "cli/InProcess.h"
#include "cli/MachineSurvey.h"
#include "cli/MiniJson.h"
#include "cli/StreamMasks.h"
#include "cli/Subprocess.h"
#include "cli/TestLinks.h"
#include "cli/Transports.h"
#include "morvane/morvane.h"
#include "support/ScratchDirectory.h"

#include "port/CScriptedUsb.h"
#include "port/PortBackend.h"
#include "port/StopRequest.h"
#include "virtualprinter/model/FaultPlan.h"
#include "virtualprinter/model/Profile.h"
#include "virtualprinter/model/ProfileFields.h"
#include "virtualprinter/server/VirtualPrinter.h"

namespace morvane::clitest {

inline const std::string kMorvane = MORVANE_CLI_PROGRAM;

inline const std::string kLibrary = MORVANE_CLI_LIBRARY;

constexpr char kPrinterName[] = "Test Printer";

struct TransportRow {
    const char* label;
    Transport transport;
};

constexpr TransportRow kTransports[] = {
    {"tcp", Transport::kTcp},
    {"serial", Transport::kSerial},
    {"device", Transport::kDevice},
};

inline std::vector<std::string> Join(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

inline ProgramRun Morvane(const std::vector<std::string>& arguments) {
    ProgramRun run = RunProgram(kMorvane, Join({"--library", kLibrary}, arguments));
    EXPECT_FALSE(SanitizerReported(run)) << run.err;
    return run;
}

inline std::string Describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// A run that ends with `exitCode`, nothing on standard output and one line
// on the error stream that holds `words`.
inline void ExpectOneLineError(const std::vector<std::string>& arguments, int exitCode, const std::string& words) {
    SCOPED_TRACE(arguments.back());
    const ProgramRun run = Morvane(arguments);
    EXPECT_EQ(run.exitCode, exitCode) << Describe(run);
    EXPECT_EQ(Lines(run.err).size(), 1u) << Describe(run);
    EXPECT_NE(run.err.find(words), std::string::npos) << Describe(run);
    EXPECT_EQ(run.out, "") << Describe(run);
}

// The stream the same test sends to the in-process virtual printer with the
// test printer's answers.
inline std::vector<uint8_t> VirtualReference(const std::vector<std::string>& test) {
    std::string error;
    std::shared_ptr<vp::PrinterProfile> profile = vp::MakeProfile("80mm", &error);
    const PrinterAnswers answers;
    std::vector<std::string> settings{"maker=" + answers.maker, "serial=" + answers.serial,
                                      std::string("name=") + kPrinterName};
    for (uint8_t number : test::kPageSettings) {
        settings.push_back(std::to_string(number) + "=" + std::to_string(answers.Value(number)));
    }
    for (const std::string& setting : settings)
        EXPECT_TRUE(vp::ApplyProfileSetting(*profile, setting, &error)) << error;
    vp::CVirtualPort port(profile, vp::FaultPlan{});
    tool::BindPortBackend(&port);
    MorvaneHandle handle = Initialize(tool::ThreadPortTable());
    const int32_t result = test[0] == "print" ? DeviceTestPrint(handle) : DrawerTest(handle, std::stoi(test[1]));
    Finalize(&handle);
    tool::BindPortBackend(nullptr);
    EXPECT_EQ(result, MORVANE_RESULT_SUCCESS);
    return port.Received();
}

const std::vector<std::vector<std::string>> kTests = {{"print"}, {"drawer", "0"}, {"drawer", "1"}};

// The page names the printer, by default by its address, which differs from
// link to link; only print takes a name.
inline std::vector<std::string> PageName(const std::vector<std::string>& test) {
    return test[0] == "print" ? std::vector<std::string>{"--name", kPrinterName} : std::vector<std::string>{};
}

// `status` and the checked drawer over loopback TCP: the verdict, the exit
// status and the keys every JSON object carries.
// The texts of a JSON list; the list is missing or not one: one item saying so.
inline std::vector<std::string> Texts(const JsonValue* list) {
    if (list == nullptr || list->type != JsonValue::Type::kArray) return {"(no list)"};
    std::vector<std::string> texts;
    for (const JsonValue& item : list->items) texts.push_back(item.text);
    return texts;
}

// A JSON true, false or null as written; anything else in angle brackets.
inline std::string Literal(const JsonValue* value) {
    if (value == nullptr) return "<missing>";
    if (value->type == JsonValue::Type::kNull) return "null";
    if (value->type == JsonValue::Type::kBool) return value->boolean ? "true" : "false";
    return "<not a literal>";
}

// A file in `dir` holding `text`; its path.
inline std::string WriteTempFile(const test::CScratchDirectory& dir, const std::string& name, const std::string& text) {
    const std::string path = dir / name;
    std::FILE* file = std::fopen(path.c_str(), "w");
    EXPECT_NE(file, nullptr) << path;
    if (file != nullptr) {
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
    return path;
}

inline bool IsPng(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char signature[8] = {};
    const bool read = std::fread(signature, 1, sizeof signature, file) == sizeof signature;
    std::fclose(file);
    return read && std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) == 0;
}

// What the emulator prints first: "listening on 127.0.0.2:PORT as ...".
inline std::string ListeningAddress(CBackgroundProgram& emulator) {
    const std::string banner = emulator.ReadLine();
    const size_t at = banner.find(std::string(kLoopbackHost) + ":");
    return at == std::string::npos ? std::string() : banner.substr(at, banner.find(' ', at) - at);
}

}  // namespace morvane::clitest
