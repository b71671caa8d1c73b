/*
 * Holds the process-wide many-point callback; TGuardedCallback copies it when constructed, so it
 * is set before the walk.
 */
#include "cadlink/walkers/TransformFuncCallback.h"

namespace {

TPointsCallback gPointsCallback = nullptr;

} // namespace

void SetWalkPointsCallback(TPointsCallback Callback)
{
    gPointsCallback = Callback;
}

TPointsCallback WalkPointsCallback()
{
    return gPointsCallback;
}
