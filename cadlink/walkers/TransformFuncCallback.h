#pragma once
// The walkers' point callback: an error it raises is kept and the walk
// ended, so the per-entity protection never takes it for a CAD failure.
#include "cadlink/walkers/TransformFunc.h"

#include <cmath>
#include <exception>
#include <filesystem>
#include <vector>

// Thrown through the walk; deliberately not a std::exception.
struct TCallbackAbort {};

class TGuardedCallback {
public:
    explicit TGuardedCallback(TPointCallback callback) : callback_(callback), many_(WalkPointsCallback()) {}
    void operator()(double X, double Y, double& NewX, double& NewY)
    {
        try {
            callback_(X, Y, NewX, NewY);
        } catch (...) {
            error_ = std::current_exception();
            throw TCallbackAbort{};
        }
    }
    // Pairs (X, Y) replaced by (NewX, NewY): in one call where the walk has
    // the many-point form.
    void Many(std::vector<double>& XY)
    {
        try {
            if (many_) {
                many_(XY);
                return;
            }
            for (size_t k = 0; k + 1 < XY.size(); k += 2)
                callback_(XY[k], XY[k + 1], XY[k], XY[k + 1]);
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
    TPointsCallback many_;
    std::exception_ptr error_;
};

inline bool CancelFileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

// A path that writes an entity's points: nothing written (another path may
// take the entity), done, or left failed.
enum class TPointWrite { Untouched, Done, Failed };

// A point in the drawing's plane (x easting, y northing).
struct TPlanePoint {
    double x = 0, y = 0;
};

// What an entity holds when it is read back after new points were written
// to it: the new points, the old ones (nothing was taken), or neither (a
// part was taken, or it could not be read).
enum class THeld { New, Old, Neither };

inline THeld HeldPoints(const std::vector<TPlanePoint>& back, const std::vector<TPlanePoint>& old,
                        const std::vector<TPlanePoint>& now)
{
    constexpr double kTolerance = 0.001;
    auto same = [&](const std::vector<TPlanePoint>& want) {
        if (back.size() != want.size())
            return false;
        for (size_t k = 0; k < back.size(); ++k)
            if (!(std::fabs(back[k].x - want[k].x) <= kTolerance && std::fabs(back[k].y - want[k].y) <= kTolerance))
                return false;
        return true;
    };
    if (same(now))
        return THeld::New;
    return same(old) ? THeld::Old : THeld::Neither;
}
