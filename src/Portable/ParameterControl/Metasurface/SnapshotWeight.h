#pragma once

#include <cstdint>

// One entry of a weight list: how much one snapshot contributes to a blend.
// snapshotIndex names the snapshot in the numbering of whoever made the list:
// the client data of a mesh point (natural-neighbour weights) or a compact
// snapshot index (what CompiledDocumentSnapshots blends). Entries may repeat
// a snapshot; each counts on its own.
struct SnapshotWeight
{
    int32_t snapshotIndex = 0;
    double weight = 0.0;
};
