#pragma once
// The walkers' point callback: an error it raises is kept and the walk
// ended, so the per-entity protection never takes it for a CAD failure.
#include "cadlink/TransformFunc.h"

#include <exception>
#include <filesystem>

// Thrown through the walk; deliberately not a std::exception.
struct TCallbackAbort {};

class TGuardedCallback {
public:
    explicit TGuardedCallback(TPointCallback callback) : callback_(callback) {}
    void operator()(double X, double Y, double& NewX, double& NewY)
    {
        try {
            callback_(X, Y, NewX, NewY);
        } catch (...) {
            error_ = std::current_exception();
            throw TCallbackAbort{};
        }
    }
    // After the walk's closing steps: the callback's error, when it raised.
    void RethrowError() const
    {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    TPointCallback callback_;
    std::exception_ptr error_;
};

inline bool CancelFileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}
