#pragma once
// The text a user reads for an error of the CAD link: a message of the
// language file that says what happened, with the technical detail after
// it. An error of Dorvik's own (EDorvikError) already is the user's text.
#include <exception>
#include <string>

std::string vmErrorText(const std::exception& Error);
