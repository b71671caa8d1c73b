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

// The results of the last points asked for are kept: a point asked again
// (a text's anchor and insertion point, corners asked ahead) is not sent.
class TGuardedCallback {
public:
    explicit TGuardedCallback(TPointCallback callback) : callback_(callback), many_(WalkPointsCallback()) {}
    void operator()(double X, double Y, double& NewX, double& NewY)
    {
        if (Known(X, Y, NewX, NewY))
            return;
        try {
            callback_(X, Y, NewX, NewY);
        } catch (...) {
            error_ = std::current_exception();
            throw TCallbackAbort{};
        }
        Keep(X, Y, NewX, NewY);
    }
    // Pairs (X, Y) replaced by (NewX, NewY): those not kept in one call
    // where the walk has the many-point form.
    void Many(std::vector<double>& XY)
    {
        std::vector<double> ask;
        std::vector<size_t> at;
        for (size_t k = 0; k + 1 < XY.size(); k += 2) {
            if (!Known(XY[k], XY[k + 1], XY[k], XY[k + 1])) {
                ask.insert(ask.end(), {XY[k], XY[k + 1]});
                at.push_back(k);
            }
        }
        if (ask.empty())
            return;
        const std::vector<double> from = ask;
        try {
            if (many_) {
                many_(ask);
            } else {
                for (size_t k = 0; k + 1 < ask.size(); k += 2)
                    callback_(ask[k], ask[k + 1], ask[k], ask[k + 1]);
            }
        } catch (...) {
            error_ = std::current_exception();
            throw TCallbackAbort{};
        }
        for (size_t i = 0; i < at.size(); ++i) {
            XY[at[i]] = ask[2 * i];
            XY[at[i] + 1] = ask[2 * i + 1];
            Keep(from[2 * i], from[2 * i + 1], ask[2 * i], ask[2 * i + 1]);
        }
    }
    // After the walk's closing steps: the callback's error, when it raised.
    void RethrowError() const
    {
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    static constexpr size_t kKept = 8;
    struct TKnown {
        double x, y, newX, newY;
    };
    bool Known(double X, double Y, double& NewX, double& NewY) const
    {
        for (const TKnown& k : known_)
            if (k.x == X && k.y == Y) {
                NewX = k.newX;
                NewY = k.newY;
                return true;
            }
        return false;
    }
    void Keep(double X, double Y, double NewX, double NewY)
    {
        if (known_.size() < kKept)
            known_.push_back({X, Y, NewX, NewY});
        else
            known_[next_++ % kKept] = {X, Y, NewX, NewY};
    }

    TPointCallback callback_;
    TPointsCallback many_;
    std::exception_ptr error_;
    std::vector<TKnown> known_;
    size_t next_ = 0;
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
