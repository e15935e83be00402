#pragma once
#include <string>

// Which form to read a property file as.
enum class EPropertyForm
{
    Detect, // text when the first byte after blanks is "<", else binary
    Text,
    Binary,
};

// Prints the file's tree into out: names where the text form has them,
// keys in hexadecimal for the binary form. False, with out holding the
// reason, when the file cannot be read.
bool DumpPropertyFile(const std::string& path, EPropertyForm form, std::string& out);
