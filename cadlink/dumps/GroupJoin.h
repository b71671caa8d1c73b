#pragma once
// Joining a group of connected pieces into one polyline, and turning a
// polyline with arcs whose bulges are all zero into a plain polyline.
#include "cadlink/model/CadModel.h"

#include <memory>

// The entity that replaces Entity, or nullptr when Entity stays as it is.
// Entity is never freed here. A group of one member hands that member
// over (it leaves the group); a joined group gives a new polyline without
// properties (the caller copies them). Pieces join only end to end: a
// piece that touches none of the others, or meets the chain where another
// piece already continues it, leaves the group unjoined.
std::unique_ptr<CmEntity> JoinEntityGroup(CmEntity& Entity);
