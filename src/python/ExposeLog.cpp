// setLogSink, setLogLevel and getLogLevel: the diagnostics channel seen from Python.
#include <boost/python.hpp>

#include <memory>

#include "core/Log.h"
#include "python/Expose.h"

namespace lowthrust {

namespace bp = boost::python;

namespace {

// Takes the GIL for the lifetime of the object, whichever thread the library logs from (a call may
// run with the GIL released on a worker thread).
class GilLock {
public:
    GilLock() : state_(PyGILState_Ensure()) {}
    ~GilLock() { PyGILState_Release(state_); }
    GilLock(const GilLock&) = delete;
    GilLock& operator=(const GilLock&) = delete;

private:
    PyGILState_STATE state_;
};

// Owns one reference to the Python callable. The reference is dropped under the GIL, since the
// channel may release its last copy of the sink on any thread.
class PythonCallable {
public:
    explicit PythonCallable(PyObject* callable) : callable_(callable) { Py_INCREF(callable_); }
    ~PythonCallable() {
        // NOTE: after the interpreter has finalised, the object no longer exists to be released.
        if (!Py_IsInitialized()) return;
        GilLock gil;
        Py_DECREF(callable_);
    }
    PythonCallable(const PythonCallable&) = delete;
    PythonCallable& operator=(const PythonCallable&) = delete;

    PyObject* get() const { return callable_; }

private:
    PyObject* callable_;
};

// Hands each message to callable(level, stream, text). A Python exception raised by the callable is
// reported as unraisable and the message dropped: the library's computation goes on. An exception
// already pending in the calling thread (a message logged while Python code fails) is kept as is.
void callPython(const PythonCallable& callable, const log::Message& message) {
    if (!Py_IsInitialized()) {
        log::writeToConsole(message);
        return;
    }
    GilLock gil;
    PyObject *pendingType, *pendingValue, *pendingTraceback;
    PyErr_Fetch(&pendingType, &pendingValue, &pendingTraceback);
    // Undecodable bytes (a file name in another encoding) become U+FFFD rather than losing the line.
    PyObject* text = PyUnicode_DecodeUTF8(message.text.data(), static_cast<Py_ssize_t>(message.text.size()), "replace");
    PyObject* result = text ? PyObject_CallFunction(callable.get(), "iiO", static_cast<int>(message.level),
                                                    static_cast<int>(message.stream), text)
                            : nullptr;
    Py_XDECREF(text);
    if (result)
        Py_DECREF(result);
    else
        PyErr_WriteUnraisable(callable.get());
    PyErr_Restore(pendingType, pendingValue, pendingTraceback);
}

void setLogSink(const bp::object& callable) {
    if (callable.is_none()) {
        log::setSink(log::Sink());
        return;
    }
    if (!PyCallable_Check(callable.ptr())) {
        PyErr_SetString(PyExc_TypeError, "setLogSink: the sink must be callable or None");
        bp::throw_error_already_set();
    }
    auto held = std::make_shared<const PythonCallable>(callable.ptr());
    log::setSink([held](const log::Message& message) { callPython(*held, message); });
}

void setLogLevel(int threshold) {
    if (threshold < static_cast<int>(log::Level::Silent) || threshold > static_cast<int>(log::Level::Monitor)) {
        PyErr_Format(PyExc_ValueError, "setLogLevel: the level must be between -1 (silent) and 3 (monitor), got %d",
                     threshold);
        bp::throw_error_already_set();
    }
    log::setLevel(static_cast<log::Level>(threshold));
}

int getLogLevel() { return static_cast<int>(log::level()); }

}  // namespace

void exposeLog() {
    bp::def("setLogSink", &setLogSink, bp::arg("sink"),
            "Send every library message to sink(level, stream, text), or to the console again when sink "
            "is None. level: 0 error, 1 warning, 2 info, 3 monitor; stream: 1 standard output, 2 "
            "standard error; text: the exact console text, newlines included.");
    bp::def("setLogLevel", &setLogLevel, bp::arg("level"),
            "Set the threshold of the library messages: -1 silent, 0 error, 1 warning, 2 info, 3 monitor "
            "(everything, the default).");
    bp::def("getLogLevel", &getLogLevel, "The threshold of the library messages (-1 to 3).");
    // The sink holds a Python object: give it back while the interpreter still runs, so that nothing
    // is released, or called, after finalisation.
    const bp::object setLogSinkFunction = bp::scope().attr("setLogSink");
    bp::import("atexit").attr("register")(setLogSinkFunction, bp::object());
}

}  // namespace lowthrust
