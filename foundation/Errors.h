#pragma once
// Exceptions raised by the program's own modules.
#include <stdexcept>
#include <string>

// Base of every error the program raises itself; what() is the user's text.
class EDorvikError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value, argument or file content the routine cannot work with.
class EConvertError : public EDorvikError {
public:
    using EDorvikError::EDorvikError;
};

class EListError : public EDorvikError {
public:
    using EDorvikError::EDorvikError;
};

class EOutOfRange : public EListError {
public:
    using EListError::EListError;
};

// Raises EListError "List index out of bounds (index)" unless 0 <= index < count.
void CheckListIndex(int index, int count);
