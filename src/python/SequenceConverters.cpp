/*
 * Registers boost.python converters between Python sequences and std::array<double, 7> or
 * std::vector<double>. Conversion to Python builds a new list of floats. Conversion from Python
 * runs in two stages: convertible screens the object (its type and whether it can be iterated; for
 * the fixed array also its length and item types) and logs its verdict, then construct iterates
 * again to build the container in boost.python's storage, raising RuntimeError when the count
 * differs. registerOnce leaves alone any direction that is already registered.
 */
#include "python/SequenceConverters.h"

#include <boost/python.hpp>
#include <boost/python/object/class_detail.hpp>

#include "core/Log.h"
#include "python/Expose.h"

namespace lowthrust {

namespace bp = boost::python;

namespace {

// The converter's verdicts, one line each on standard output: a refusal is a warning (it usually
// ends in an ArgumentError), an acceptance information.
void refused(const char* line) { log::printf(log::Level::Warning, log::Stream::Out, "%s\n", line); }
void accepted(const char* line) { log::printf(log::Level::Info, log::Stream::Out, "%s\n", line); }

// Returns a new reference, hence the incref: the local list releases its own reference when it
// goes out of scope.
template <class Container>
struct ListToPython {
    static PyObject* convert(const Container& values) {
        bp::list result;
        for (double v : values) result.append(v);
        return bp::incref(result.ptr());
    }
};

// Size traits: a fixed array knows its length N. A vector takes any length, and its size of 0 is
// never read.
template <class Container>
struct SequenceSize;
template <std::size_t N>
struct SequenceSize<std::array<double, N>> {
    static constexpr bool fixed = true;
    static constexpr std::size_t size = N;
};
template <>
struct SequenceSize<std::vector<double>> {
    static constexpr bool fixed = false;
    static constexpr std::size_t size = 0;
};

template <class Container>
struct SequenceFromPython {
    using Size = SequenceSize<Container>;

    // Lists, tuples, iterators and ranges pass at once. Strings and bytes are refused even though
    // they have __len__ and __getitem__, so "abc" is never read as three items.
    static bool looksLikeSequence(PyObject* obj) {
        if (PyList_Check(obj) || PyTuple_Check(obj) || PyIter_Check(obj) || PyRange_Check(obj)) return true;
        if (PyUnicode_Check(obj) || PyBytes_Check(obj)) return false;
        // Instances of wrapped C++ classes are not sequences even if they define the two methods.
        if (Py_TYPE(Py_TYPE(obj)) == bp::objects::class_metatype().get()) return false;
        return PyObject_HasAttrString(obj, "__len__") && PyObject_HasAttrString(obj, "__getitem__");
    }

    // For a vector, being iterable is enough; items are not checked here, so a non-number fails
    // only later in construct. A fixed array also needs exactly N items, all numbers. An iterator
    // without __len__ is refused at the length query.
    static void* convertible(PyObject* obj) {
        if (!looksLikeSequence(obj)) {
            refused("from_python_sequence fail");
            return nullptr;
        }
        bp::handle<> iterator(bp::allow_null(PyObject_GetIter(obj)));
        if (!iterator) {
            PyErr_Clear();
            refused("from_python_sequence fail (not iterable)");
            return nullptr;
        }
        if (!Size::fixed) return obj;

        const Py_ssize_t length = PyObject_Length(obj);
        if (length < 0) {
            PyErr_Clear();
            refused("from_python_sequence fail (obj_size < 0)");
            return nullptr;
        }
        if (static_cast<std::size_t>(length) != Size::size) {
            refused("from_python_sequence fail (check_size)");
            return nullptr;
        }
        // A range holds numbers by construction: its first item stands for all of them.
        const bool isRange = PyRange_Check(obj);
        bool allConvertible = true;
        for (;;) {
            bp::handle<> item(bp::allow_null(PyIter_Next(iterator.get())));
            if (!item) {
                // An exception raised while iterating is cleared and counts as a refusal; plain
                // exhaustion ends the loop with the verdict kept.
                if (PyErr_Occurred()) {
                    PyErr_Clear();
                    allConvertible = false;
                }
                break;
            }
            if (!bp::extract<double>(item.get()).check()) {
                allConvertible = false;
                break;
            }
            if (isRange) break;
        }
        if (!allConvertible) {
            refused("all_elements_convertible FAIL");
            refused("from_python_sequence fail (all_elements_convertible)");
            return nullptr;
        }
        accepted("all_elements_convertible OK");
        if (!isRange) accepted("check");
        return obj;
    }

    // Builds the container with placement new in boost.python's storage; setting data->convertible
    // to that storage tells boost.python the value lives there. The object is iterated afresh, and
    // Python errors raised here propagate as exceptions.
    static void construct(PyObject* obj, bp::converter::rvalue_from_python_stage1_data* data) {
        bp::handle<> iterator(PyObject_GetIter(obj));
        void* storage = reinterpret_cast<bp::converter::rvalue_from_python_storage<Container>*>(data)->storage.bytes;
        Container& values = *new (storage) Container();
        data->convertible = storage;
        std::size_t count = 0;
        for (;; ++count) {
            bp::handle<> item(bp::allow_null(PyIter_Next(iterator.get())));
            if (!item) {
                if (PyErr_Occurred()) bp::throw_error_already_set();
                break;
            }
            // Raises TypeError for a non-number. In the vector case this is the first check the
            // items get.
            const double value = bp::extract<double>(item.get());
            if constexpr (Size::fixed) {
                // The object may yield other than what its length promised.
                if (count >= Size::size) {
                    PyErr_SetString(PyExc_RuntimeError, "Too many elements for fixed-size array.");
                    bp::throw_error_already_set();
                }
                values[count] = value;
            } else {
                values.push_back(value);
            }
        }
        // Covers an object that yielded fewer items than its length promised during the screening
        // stage.
        if (Size::fixed && count < Size::size) {
            PyErr_SetString(PyExc_RuntimeError, "Insufficient elements for fixed-size array.");
            bp::throw_error_already_set();
        }
    }
};

// The to-Python and from-Python directions are checked separately, so a type that another module
// registered in only one direction gets the other here, without a second registration.
template <class Container>
void registerOnce() {
    const bp::type_info type = bp::type_id<Container>();
    const bp::converter::registration* known = bp::converter::registry::query(type);
    if (!known || !known->m_to_python) bp::to_python_converter<Container, ListToPython<Container>>();
    if (!known || !known->rvalue_chain)
        bp::converter::registry::push_back(&SequenceFromPython<Container>::convertible,
                                           &SequenceFromPython<Container>::construct, type);
}

}  // namespace

void registerSequenceConverters() {
    registerOnce<FixedArray7>();
    registerOnce<DoubleList>();
}

// The module's init function calls this before exposing anything else.
void exposeConverters() { registerSequenceConverters(); }

}  // namespace lowthrust
