#pragma once

#include "app/Types.h"

#include <string>
#include <vector>

// Text helpers of the probe facade and its command set.
namespace ProbeText {

// The name of a failable probe function (ETarvoFunc), without its prefix.
const char* FuncName(int index);
// Without leading and trailing blanks, tabs and line ends.
std::string Trim(const std::string& text);
// Trimmed, and without one pair of enclosing double quotes.
std::string Unquote(const std::string& text);
// The database index of a device name; a name without any characters but blanks and quotes stands
// for the default device, the one the probe takes when no device is named.
int DeviceIndexOf(const char* name);
// A whole unsigned number with C prefixes ("0x" hexadecimal, else decimal).
bool ParseU32(const std::string& text, U32* value);
// The words of a line, split at blanks and tabs.
std::vector<std::string> SplitWords(const std::string& text);

} // namespace ProbeText
