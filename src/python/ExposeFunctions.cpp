// readXml, solve and propagate.
#include <boost/python.hpp>

#include "python/Expose.h"

void exposeFunctions() {}
