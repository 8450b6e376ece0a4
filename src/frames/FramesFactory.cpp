#include "frames/FramesFactory.h"

namespace lowthrust {

namespace {
// Static objects rather than heap ones: the pointers below are then constant-initialised and valid
// even for start-up code of other files that runs before this one.
GcrfFrame gcrfFrame;
IcrfFrame icrfFrame(&gcrfFrame);
Eme2000Frame eme2000Frame(&gcrfFrame);
}  // namespace

Frame* const FramesFactory::GCRF = &gcrfFrame;
Frame* const FramesFactory::ICRF = &icrfFrame;
Frame* const FramesFactory::EME2000 = &eme2000Frame;

}  // namespace lowthrust
