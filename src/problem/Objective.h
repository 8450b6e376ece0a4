#pragma once
// What a transfer minimises, as a value: the minimum time, or the propellant over a fixed duration
// with the throttle's smoothing (0: bang-bang). The problem holds the file's objective; a run that
// flies another one (the minimum-time transfer a propellant run starts from, a smoothed step of its
// continuation) says so by the value it hands to the dynamics.
#include "records/LtProblemRecords.h"

namespace lowthrust {

enum class ObjectiveKind { MinimumTime, MinimumPropellant };

struct Objective {
    ObjectiveKind kind = ObjectiveKind::MinimumTime;
    double durationDays = 0.0;  // of a minimum-propellant transfer (0: the duration is not fixed)
    double smoothing = 0.0;     // epsilon of the throttle (docs/min-propellant.md)
    // The throttle held at full thrust with the propellant's quadrature: the minimum-time transfer in
    // the rule of the throttled equations.
    bool fullThrust = false;

    bool propellant() const { return kind == ObjectiveKind::MinimumPropellant; }

    static Objective minimumTime() { return Objective(); }
    static Objective minimumPropellant(double durationDays, double smoothing = 0.0, bool fullThrust = false) {
        Objective o;
        o.kind = ObjectiveKind::MinimumPropellant;
        o.durationDays = durationDays;
        o.smoothing = smoothing;
        o.fullThrust = fullThrust;
        return o;
    }
    // The records' objective (objtype, durationDays).
    static Objective of(const LtProblemDefinition& def) {
        return def.objtype == MIN_PROPELLANT ? minimumPropellant(def.durationDays) : minimumTime();
    }
};

}  // namespace lowthrust
