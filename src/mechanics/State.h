#pragma once
// Spacecraft state kept in several consistent representations.

// Representation of a state or of a dynamics model; the values are bit flags.
enum DYNAMICALMODEL_TYPE {
    D_KEPLERIAN = 1,
    D_CARTESIAN = 2,
    D_EQUINOCTIAL = 4,
    D_AVERAGED_EQUINOCTIAL = 8,
};
