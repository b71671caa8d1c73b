#pragma once
// Channels still to come, declared as the rasters need them.
#include <string>

// AutoLISP lines separated by CR: 1 done or sent, 0 failed.
int vmRunLisp(const std::string& Expression);
// 1 run, 0 VBA switched off or the run failed, -100 other platforms.
int vmRunVbaMacro(const std::string& Macro);
