// JSON texts and attribute values as the shipped records write them.
#pragma once

#include "quorvane/value.h"

#include <chrono>
#include <string>
#include <string_view>

namespace quorvane::sniffer {

// Appends the text between double quotes: \" \\ \n \r \t, \u00xx for the other bytes below 32, every other
// byte as it is.
void appendJSONString(std::string& out, std::string_view text);

// The same without the quotes around it.
void appendJSONEscaped(std::string& out, std::string_view text);

// Appends an attribute value by its kind: texts and failures as strings, numbers as their digits (a float in
// its shortest form; NaN and infinities as the strings "NaN", "+Inf", "-Inf"), durations as whole
// nanoseconds, points in time as strings with as many fractional digits as needed, any other object as the
// string of its typed literal. Groups are flattened before a value is written and append nothing here.
void appendJSONValue(std::string& out, const value& v);

// Appends the record time form without quotes: the date, "T", the time with six fractional digits and the
// zone offset of the local time zone (Z when it is zero), as 2024-03-07T14:05:09.123456+01:00. Written by
// hand: it is on every log call's path.
void appendRecordTime(std::string& out, std::chrono::system_clock::time_point when);

// The text a value stands for where a plain text is wanted (the record's scope): a text or failure as it is,
// any other kind as the text of its JSON form, unquoted.
std::string plainText(const value& v);

}  // namespace quorvane::sniffer
