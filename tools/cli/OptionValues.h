// How the rows of the options table read their values into an invocation:
// each setter checks one value and sets one field, or says what is wrong.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "cli/CommandTable.h"

namespace morvane::cli {

// The field a row sets, as the member path from the invocation:
// FieldAt<&Invocation::link, &LinkOptions::baud>.
template <auto... path>
auto& FieldAt(Invocation& invocation) {
    return (invocation.*....*path);
}

// Numbers are plain decimal digits: no sign, space, base prefix or
// exponent, so that "0x10" or "1e-9" cannot mean something else than the
// user thought. Each is false with the message the row's name and range
// make.
bool ReadCount(const OptionRow& row, std::string_view value, uint64_t* count, std::string* error);
// Seconds with at most three decimals ("2", "0.5"), in milliseconds.
bool ReadSeconds(const OptionRow& row, std::string_view value, uint64_t* milliseconds, std::string* error);
// Bytes, with an optional K, M or G (binary).
bool ReadBytes(const OptionRow& row, std::string_view value, uint64_t* bytes, std::string* error);

template <auto... path>
bool SetFlag(const OptionRow&, std::string_view, Invocation* out, std::string*) {
    FieldAt<path...>(*out) = true;
    return true;
}

template <auto... path>
bool SetText(const OptionRow&, std::string_view value, Invocation* out, std::string*) {
    FieldAt<path...>(*out) = std::string(value);
    return true;
}

template <auto... path>
bool SetCount(const OptionRow& row, std::string_view value, Invocation* out, std::string* error) {
    uint64_t count = 0;
    if (!ReadCount(row, value, &count, error)) return false;
    FieldAt<path...>(*out) = static_cast<std::remove_reference_t<decltype(FieldAt<path...>(*out))>>(count);
    return true;
}

template <auto... path>
bool SetSeconds(const OptionRow& row, std::string_view value, Invocation* out, std::string* error) {
    uint64_t milliseconds = 0;
    if (!ReadSeconds(row, value, &milliseconds, error)) return false;
    FieldAt<path...>(*out) = static_cast<uint32_t>(milliseconds);
    return true;
}

template <auto... path>
bool SetBytes(const OptionRow& row, std::string_view value, Invocation* out, std::string* error) {
    return ReadBytes(row, value, &FieldAt<path...>(*out), error);
}

// One of the words of the row's completion list (--color auto|always|never):
// its place in the list, false with the words when it is none of them.
bool ReadChoice(const OptionRow& row, std::string_view value, size_t* choice, std::string* error);
// Sets a text field to the word, any other (an enum in the list's order)
// to its place.
template <auto... path>
bool SetChoice(const OptionRow& row, std::string_view value, Invocation* out, std::string* error) {
    size_t choice = 0;
    if (!ReadChoice(row, value, &choice, error)) return false;
    auto& field = FieldAt<path...>(*out);
    if constexpr (std::is_same_v<std::remove_reference_t<decltype(field)>, std::string>) {
        field = std::string(value);
    } else {
        field = static_cast<std::remove_reference_t<decltype(field)>>(choice);
    }
    return true;
}

bool AddTarget(TargetKind kind, std::string_view address, Invocation* out);
template <TargetKind kind>
bool SetTarget(const OptionRow&, std::string_view value, Invocation* out, std::string*) {
    return AddTarget(kind, value, out);
}

bool SetTargetsFile(const OptionRow& row, std::string_view value, Invocation* out, std::string* error);
// One more emulated printer for the window.
bool AddEmulated(const OptionRow& row, std::string_view value, Invocation* out, std::string* error);
bool SetBaud(const OptionRow& row, std::string_view value, Invocation* out, std::string* error);
bool SetSetting(const OptionRow& row, std::string_view value, Invocation* out, std::string* error);
bool ReadFault(vp::FaultSet faults, const OptionRow& row, std::string_view value, Invocation* out, std::string* error);
template <vp::FaultSet faults>
bool SetFault(const OptionRow& row, std::string_view value, Invocation* out, std::string* error) {
    return ReadFault(faults, row, value, out, error);
}

// The arguments that are no option.
bool TakeDrawerNumber(const std::string& argument, Invocation* out, std::string* error);
bool TakeCaptureFile(const std::string& argument, Invocation* out, std::string* error);

}  // namespace morvane::cli
