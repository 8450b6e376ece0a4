#pragma once
// The three frames of the system, created once at program start and alive until the process
// ends: GCRF at the root, ICRF and EME2000 below it.
#include "frames/Frame.h"

namespace lowthrust {

class FramesFactory {
public:
    static Frame* const GCRF;
    static Frame* const ICRF;
    static Frame* const EME2000;

    // NOTE: not instantiable. The frames are shared by every orbit, state and dynamics object of
    // the process, so no instance may own (and delete) them.
    FramesFactory() = delete;
};

}  // namespace lowthrust
