#pragma once
// Whether the system has a connection to the internet: a default route on
// an interface that is up, or a non-loopback interface that is up and running.
#include <functional>

bool IsInternetConnected();
// Tests: answers IsInternetConnected instead of the system; empty restores it.
void SetInternetConnectedOverride(std::function<bool()> answer);
