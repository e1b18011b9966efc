// What the two extension modules of the Python package share: the entry
// codec and the column builder, status texts, and every request family of
// the library bound as methods of a chassis class.  Each module compiles
// this with its own platform (the software platform with the emulator, or
// the socket platform), so each calls the library copy linked into it.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "acl_tcam.h"

namespace acl_py {

namespace py = pybind11;

// acl_tcam.Error is defined in Python; the modules raise it through this
// function (set up once by the package on import).
[[noreturn]] void raise_error(uint32_t status, const std::string &text);
void set_error_factory(py::object factory);

// The entry codec, the column builder, status texts and the console
// setting, as module functions.
void bind_codec(py::module_ &m);

// The record bytes of a batch: records back to back, walked into queue
// elements that point into the bytes (which the caller keeps alive).
class Queue {
public:
    Queue() = default;
    // False when the bytes do not hold whole records.
    bool fill(const uint8_t *data, size_t size);
    gen_queue *get() { return elems_.empty() ? &empty_ : &queue_; }
    size_t size() const { return elems_.size(); }

private:
    std::vector<gen_queue_elem> elems_;
    gen_queue queue_{};
    gen_queue empty_{};
};

// What one request gave back: the status (the first failure on the
// library's side, else the linecard's word), the reply's decoded values by
// name, dumped records, text.
struct Outcome {
    uint32_t status = 0;
    bool sent = true;
    std::vector<std::pair<const char *, uint64_t>> values;
    std::optional<std::vector<uint8_t>> data;
    std::string text;
};

py::dict to_dict(const Outcome &o);

// A chassis connection as the request bindings see it.  Requests hold the
// mutex shared while they run without the GIL; closing holds it alone, so a
// chassis closed by one thread never goes away under another's request.
struct Link {
    mts_handle handle = nullptr;
    const char *kind = "";
    std::shared_mutex mutex;
    mts_handle get() const;  // raises acl_tcam.Error when closed
    // Runs close (with the GIL) once no request is running.
    template <class F>
    void closing(F &&close) {
        py::gil_scoped_release unlocked;
        std::unique_lock alone(mutex);
        py::gil_scoped_acquire locked;
        close();
    }
};

template <class Backend>
void bind_requests(py::class_<Backend> &c);

}  // namespace acl_py

#include "requests.inc"
