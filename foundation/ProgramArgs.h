#pragma once
// The program's command-line arguments after its name, as the bytes the
// user gave: a file name among them reaches the file system unchanged,
// whatever its encoding.
#include <string>
#include <vector>

void SetProgramArguments(std::vector<std::string> args);
// Empty until the entry has set them.
const std::vector<std::string>& ProgramArguments();
