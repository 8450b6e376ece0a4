#pragma once
// The context record as Python sees it: the same data, plus setting the initial guess from a list.
#include <boost/python/list.hpp>

#include "records/LtProblemRecords.h"

namespace lowthrust {

class LtProblemContext_ : public LtProblemContext {
public:
    LtProblemContext_() = default;
    explicit LtProblemContext_(const LtProblemContext& context) : LtProblemContext(context) {}

    // initguess = the seven numbers of the list and initguess_duration = the seventh. A list of
    // another length raises RuntimeError ("Too many elements for fixed-size array." or
    // "Insufficient elements for fixed-size array.") and leaves the context unchanged; an item that
    // is not a number raises TypeError, also with the context unchanged.
    void setInitialGuessFromList(const boost::python::list& values);
};

}  // namespace lowthrust
