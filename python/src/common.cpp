// The entry codec, the column builder, status texts and the console setting
// of the Python package's extension modules (see common.h).
#include "common.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "entry/catalogue.h"

namespace acl_py {

namespace {

// Holds a null object until set_error_factory() stores the package's callable, and raise_error()
// tests for that null. Returning a reference lets both share the one slot.
py::object &error_factory() {
    static auto *f = new py::object();  // never destroyed: the interpreter owns what it holds
    return *f;
}

using acl::entry::Value;

// These names reach Python twice, in field_label()'s messages and in the tuples catalogue()
// returns, so renaming one changes what callers see.
const char *value_name(Value v) {
    switch (v) {
        case Value::none: return "none";
        case Value::uint8: return "uint8";
        case Value::uint16: return "uint16";
        case Value::integer: return "integer";
        case Value::vsan: return "vsan";
        case Value::fcid: return "fcid";
        case Value::lun: return "lun";
    }
    return "none";
}

// The range a field of value kind v takes.
struct Range {
    // The low bound is signed and the high one unsigned because no single 64-bit type holds both
    // the negative integers and the full lun range. Comparisons against hi therefore need the sign
    // settled first.
    int64_t lo;
    uint64_t hi;
};
Range range_of(Value v) {
    switch (v) {
        case Value::none: return {0, 0};
        case Value::uint8: return {0, 0xff};
        case Value::uint16: return {0, 0xffff};
        // The only kind with a negative low bound: -2147483648 to 2147483647.
        case Value::integer: return {std::numeric_limits<int32_t>::min(), 0x7fffffff};
        case Value::vsan: return {0, 0xffffffffu};
        // Stored in four bytes like vsan but limited to 24 bits, so 16777215 passes and 16777216
        // is refused.
        case Value::fcid: return {0, 0xffffff};
        case Value::lun: return {0, std::numeric_limits<uint64_t>::max()};
    }
    return {0, 0};
}

std::string field_label(bool additional, unsigned bit, Value v) {
    return std::string(additional ? "additional field " : "field ") + std::to_string(bit) + " (" + value_name(v) + ")";
}

// The value comes as text because a Python int too large for any C type must still be shown in
// full.
[[noreturn]] void out_of_range(bool additional, unsigned bit, Value v, const std::string &value) {
    const Range r = range_of(v);
    std::string lo = std::to_string(r.lo), hi = std::to_string(r.hi);
    throw py::value_error(field_label(additional, bit, v) + ": " + value + " is out of range " + lo + ".." + hi);
}

// One field's value, in the host form the library's writers read.
struct Host {
    // Eight bytes hold the widest kind, lun. Narrower values sit at the front in the machine's own
    // byte order.
    uint8_t bytes[8];
};

// Converts a checked integer into the field's host object (as wide as its
// value width) at h.
void put_host(Value v, int64_t s, uint64_t u, bool negative, Host &h) {
    // Clears all eight bytes first, since Column::at() passes an uninitialised Host and narrow
    // kinds fill only the front. The casts below drop high bits silently, so the caller must have
    // checked the range already.
    std::memset(h.bytes, 0, sizeof h.bytes);
    switch (v) {
        case Value::none: break;
        case Value::uint8: h.bytes[0] = static_cast<uint8_t>(u); break;
        case Value::uint16: { const auto x = static_cast<uint16_t>(u); std::memcpy(h.bytes, &x, 2); break; }
        // The only kind that looks at s. A negative value is taken from s and any other from u,
        // because an unsigned column leaves s at 0: -5 arrives as s = -5 with negative set, 7 as u
        // = 7.
        case Value::integer: { const auto x = static_cast<int32_t>(negative ? s : static_cast<int64_t>(u)); std::memcpy(h.bytes, &x, 4); break; }
        case Value::vsan:
        case Value::fcid: { const auto x = static_cast<uint32_t>(u); std::memcpy(h.bytes, &x, 4); break; }
        case Value::lun: std::memcpy(h.bytes, &u, 8); break;
    }
}

// A Python value checked against the field's range into its host form.
Host host_value(const py::handle &value, bool additional, unsigned bit, Value v) {
    // None is accepted only where the field carries no value. Such a field also takes the int 0,
    // since its range is 0..0.
    if (value.is_none()) {
        if (v == Value::none) return Host{};
        throw py::type_error(field_label(additional, bit, v) + ": needs an int, not None");
    }
    // Python's bool is a subclass of int and would pass the index test as 0 or 1, so it is refused
    // by name. Anything else with __index__ is accepted, which admits integer types other than int
    // but keeps floats and strings out.
    if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
        throw py::type_error(field_label(additional, bit, v) + ": needs an int, not " +
                             std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    }
    // Returns a new reference, which the steal below takes over. When __index__ itself raises,
    // that Python error is passed on unchanged.
    PyObject *index = PyNumber_Index(value.ptr());
    if (index == nullptr) throw py::error_already_set();
    const py::int_ i = py::reinterpret_steal<py::int_>(index);
    int overflow = 0;
    // A value outside the signed 64-bit range raises nothing here; it sets overflow to 1 or -1
    // according to the side it falls on.
    const long long s = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    const Range r = range_of(v);
    Host h{};
    if (overflow == 0) {
        // The sign is tested before the cast, because -1 turned unsigned would become
        // 18446744073709551615. For uint8, -1 fails the first test and 256 the second (256 > 255).
        if (s < r.lo || (s >= 0 && static_cast<uint64_t>(s) > r.hi)) out_of_range(additional, bit, v, py::cast<std::string>(py::repr(i)));
        put_host(v, s, static_cast<uint64_t>(s), s < 0, h);
        return h;
    }
    // Only lun reaches above the signed 64-bit maximum. 2**63 overflows the signed read but fits
    // the unsigned one, while 2**64 fails both and is reported as out of range.
    if (overflow > 0 && v == Value::lun) {
        const unsigned long long u = PyLong_AsUnsignedLongLong(i.ptr());
        if (PyErr_Occurred()) {
            // Drops Python's OverflowError before repr() runs and the ValueError is thrown, so
            // that callers see the same kind of error for every range failure.
            PyErr_Clear();
            out_of_range(additional, bit, v, py::cast<std::string>(py::repr(i)));
        }
        put_host(v, 0, u, false, h);
        return h;
    }
    // Reached by values below the signed 64-bit minimum and by values above its maximum for kinds
    // other than lun. The call never returns, so no Host is needed after it.
    out_of_range(additional, bit, v, py::cast<std::string>(py::repr(i)));
}

// Does not check kind itself: encode(), decode(), build_columns() and the bound catalogue function
// call check_kind() before they look anything up.
const acl::entry::Catalogue &catalogue(int kind) { return acl::entry::catalogue_of(kind); }

void check_kind(int kind) {
    if (kind != 0 && kind != 1) throw py::value_error("kind: 0 or 1, not " + std::to_string(kind));
}

unsigned check_bit(const py::handle &key, bool additional) {
    if (PyBool_Check(key.ptr()) || !PyIndex_Check(key.ptr())) {
        throw py::type_error(std::string(additional ? "additional field" : "field") + " numbers are ints, not " +
                             std::string(py::str(py::type::handle_of(key).attr("__name__"))));
    }
    const long long b = py::cast<long long>(key);
    // The limit keeps the callers' shift of a 64-bit 1 by this number defined, and keeps the index
    // within the 64 places the tables are walked for.
    if (b < 0 || b > 63) {
        throw py::value_error(std::string(additional ? "additional field " : "field ") + std::to_string(b) +
                              ": field numbers are 0 to 63");
    }
    return static_cast<unsigned>(b);
}

struct FreeDeleter {
    // Lets a unique_ptr give a library-allocated record back with free(), also when raise_error()
    // throws while fields are being written.
    void operator()(void *p) const { std::free(p); }
};

// Builds one record: mask from the fields' keys, values written with the
// library's writers.
py::bytes encode(int kind, const py::dict &fields, bool gen6, const py::dict &additional) {
    check_kind(kind);
    // Together with the next check this keeps amask at 0 unless the entry is gen-6 and of kind 0,
    // so the additional-field writer is never reached for the others.
    if (!gen6 && !additional.empty()) throw py::value_error("additional fields need a gen-6 entry (gen6=True)");
    if (kind != 0 && !additional.empty()) throw py::value_error("additional fields: kind-1 entries have none");
    struct Item {
        unsigned bit;
        Host h;
    };
    // Values are checked and kept first because the allocation needs the complete masks. Fields 0
    // and 3 give mask 1 | 8 = 9. A wrong Python value thus raises before any record exists.
    std::vector<Item> items, extra;
    uint64_t mask = 0, amask = 0;
    for (const auto &[k, v] : fields) {
        const unsigned bit = check_bit(k, false);
        const Value kind_of = catalogue(kind)[bit].value;
        items.push_back({bit, host_value(v, false, bit, kind_of)});
        mask |= uint64_t{1} << bit;
    }
    for (const auto &[k, v] : additional) {
        const unsigned bit = check_bit(k, true);
        // The additional fields have one table of their own, not chosen by kind, since only kind 0
        // can get here with any.
        const Value kind_of = acl::entry::kAdditional[bit].value;
        extra.push_back({bit, host_value(v, true, bit, kind_of)});
        amask |= uint64_t{1} << bit;
    }
    acl_tcam_entry *raw = nullptr;
    const acl_tcam_status st = gen6 ? acl_tcam_entry_alloc_gen_6(kind, &raw, mask, amask)
                                    : acl_tcam_entry_alloc(kind, &raw, mask);
    if (st != 0) raise_error(st, "cannot allocate the entry");
    const std::unique_ptr<acl_tcam_entry, FreeDeleter> e(raw);
    for (const Item &i : items) {
        // A field without a value is expressed by its mask bit alone, already set at allocation,
        // so there is nothing to write.
        if (catalogue(kind)[i.bit].value == Value::none) continue;
        // The writers name a field by its mask bit, not its number: field 5 is passed as 32.
        const uint64_t f = uint64_t{1} << i.bit;
        const acl_tcam_status s = gen6 ? acl_tcam_set_field_gen_6(kind, e.get(), f, i.h.bytes)
                                       : acl_tcam_set_field(kind, e.get(), f, i.h.bytes);
        if (s != 0) raise_error(s, "cannot write field " + std::to_string(i.bit));
    }
    for (const Item &i : extra) {
        if (acl::entry::kAdditional[i.bit].value == Value::none) continue;
        const acl_tcam_status s = acl_tcam_set_additional_field_gen_6(kind, e.get(), uint64_t{1} << i.bit, i.h.bytes);
        if (s != 0) raise_error(s, "cannot write additional field " + std::to_string(i.bit));
    }
    // The length is read from the record itself. SIZE_MAX stands for the bytes available, as the
    // record was just allocated here and needs no outer limit.
    uint32_t size = 0;
    acl_tcam_entry_size(e.get(), SIZE_MAX, &size);
    // The bytes object copies the record, so freeing the original on return does not affect it.
    return py::bytes(reinterpret_cast<const char *>(e.get()), size);
}

uint64_t le64(const uint8_t *p) {
    uint64_t v = 0;
    // Goes from the highest byte down, so the result does not depend on the machine's byte order
    // or on alignment. Bytes 01 02 followed by zeros end as 2, then 2 << 8 | 1 = 513.
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// One value read back with the library's readers, as a Python int.
py::int_ read_value(Value v, const uint8_t *host) {
    // The reverse of put_host(): each kind is read at the same width from the front of the buffer,
    // so the two switches must change together.
    switch (v) {
        case Value::none: return py::int_(0);
        case Value::uint8: return py::int_(host[0]);
        case Value::uint16: { uint16_t x; std::memcpy(&x, host, 2); return py::int_(x); }
        // Read as signed, so that a stored -1 comes back as -1 and not as 4294967295.
        case Value::integer: { int32_t x; std::memcpy(&x, host, 4); return py::int_(x); }
        case Value::vsan:
        case Value::fcid: { uint32_t x; std::memcpy(&x, host, 4); return py::int_(x); }
        case Value::lun: { uint64_t x; std::memcpy(&x, host, 8); return py::int_(x); }
    }
    return py::int_(0);
}

// The fields of one record: ({bit: value}, {additional bit: value}).  The
// record must be whole and its size what its masks say.
py::tuple decode(int kind, const py::bytes &record, bool gen6) {
    check_kind(kind);
    const auto [p, n] = detail::bytes_of(record);
    uint32_t size = 0;
    // The second test refuses trailing bytes, so two records back to back fail here.
    // split_records() gives the offsets to cut such data at.
    if (acl_tcam_entry_size(p, n, &size) != 0 || size != n) {
        throw py::value_error("not one whole entry record (" + std::to_string(n) + " bytes)");
    }
    // Must come before the masks are read: the field mask takes bytes 4 to 11 and the gen-6
    // additional mask bytes 12 to 19, which gives headers of 12 and 20 bytes.
    if (n < (gen6 ? 20u : 12u)) throw py::value_error("a gen-6 record has a 20-byte header");
    const uint64_t mask = le64(p + 4), amask = gen6 ? le64(p + 12) : 0;
    // Works out the length from the masks, to compare with the length given. If the values need 6
    // bytes, a gen-6 record must have 26 bytes and any other 18. The additional mask counts only
    // for kind 0.
    const size_t expect = (gen6 ? 20 : 12) + catalogue(kind).values_size(mask) +
                          (gen6 && kind == 0 ? acl::entry::kAdditional.values_size(amask) : 0);
    if (expect != n) {
        throw py::value_error("entry_size " + std::to_string(n) + " is not what the mask says for kind " +
                              std::to_string(kind) + " (" + std::to_string(expect) + ")");
    }
    // The readers take a record they may read as a whole: a copy of ours.
    std::vector<uint8_t> copy(p, p + n);
    // Points into copy, which therefore has to outlive all reader calls below.
    const auto *e = reinterpret_cast<const acl_tcam_entry *>(copy.data());
    py::dict fields, extra;
    for (unsigned bit = 0; bit < 64; ++bit) {
        if ((mask >> bit & 1u) == 0) continue;
        const Value v = catalogue(kind)[bit].value;
        uint8_t host[8] = {};
        if (v != Value::none) {
            const uint64_t f = uint64_t{1} << bit;
            const acl_tcam_status s = gen6 ? acl_tcam_get_field_gen_6(kind, e, f, host) : acl_tcam_get_field(kind, e, f, host);
            if (s != 0) raise_error(s, "cannot read field " + std::to_string(bit));
        }
        // A field without a value is reported as None, which host_value() accepts for such a
        // field, so the result can be handed back to encode().
        fields[py::int_(bit)] = v == Value::none ? py::object(py::none()) : py::object(read_value(v, host));
    }
    // For kind 1 the additional mask is not interpreted and the second dict stays empty.
    if (gen6 && kind == 0) {
        for (unsigned bit = 0; bit < 64; ++bit) {
            if ((amask >> bit & 1u) == 0) continue;
            const Value v = acl::entry::kAdditional[bit].value;
            uint8_t host[8] = {};
            if (v != Value::none) {
                const acl_tcam_status s = acl_tcam_get_additional_field_gen_6(kind, e, uint64_t{1} << bit, host);
                if (s != 0) raise_error(s, "cannot read additional field " + std::to_string(bit));
            }
            extra[py::int_(bit)] = v == Value::none ? py::object(py::none()) : py::object(read_value(v, host));
        }
    }
    return py::make_tuple(fields, extra);
}

// --------------------------------------------------------------- columns

// One column: a value per entry from a buffer (any integer format), a
// sequence, or one int for every entry.
class Column {
public:
    Column(const py::handle &obj, unsigned bit, bool additional, Value v) : bit_(bit), additional_(additional), v_(v) {
        // This test has to precede the index test, because array types such as NumPy's also define
        // __index__ and would be taken for a single int. A bytes object is left to the sequence
        // branch, where its items are ints.
        if (PyObject_CheckBuffer(obj.ptr()) && !PyBytes_Check(obj.ptr())) {
            // The buffer_info holds the exporter's view until the Column goes away, which keeps
            // the pointer used by at() valid.
            buffer_ = py::reinterpret_borrow<py::buffer>(obj).request();
            if (buffer_->ndim != 1) throw py::value_error(label() + ": a column is one-dimensional");
            const std::string f = buffer_->format;
            // A missing format means unsigned bytes in the buffer protocol. Otherwise the type
            // code is the last character, after an optional order prefix: '<q' gives 'q'.
            const char c = f.empty() ? 'B' : f.back();
            // A longer format must start with one of the listed prefixes, so '>i' is refused for
            // its byte order and '4i' because a repeat count is no prefix.
            if (std::strchr("bBhHiIlLqQ", c) == nullptr || (f.size() > 1 && std::strchr("@=<", f[0]) == nullptr)) {
                throw py::type_error(label() + ": a column of integers in native order, not format '" + f + "'");
            }
            // In these codes lower case is signed and upper case unsigned, as in 'h' and 'H'. The
            // width is taken from itemsize in at(), since 'l' differs between platforms.
            signed_ = std::islower(static_cast<unsigned char>(c)) != 0;
            length_ = static_cast<size_t>(buffer_->shape[0]);
            return;
        }
        if (PyIndex_Check(obj.ptr()) || obj.is_none()) {
            // The single value is checked and converted once, here, and at() then returns the same
            // Host for every row. None passes only for a field without a value.
            scalar_ = host_value(obj, additional, bit, v);
            return;
        }
        if (PySequence_Check(obj.ptr())) {
            seq_ = py::reinterpret_borrow<py::sequence>(obj);
            // Only the length is taken now. The items are checked one by one in at(), so a wrong
            // item shows up while the records are being built.
            length_ = py::len(*seq_);
            return;
        }
        throw py::type_error(label() + ": a column is a sequence, a buffer of integers or one int");
    }

    // A single value has no length of its own and fits any count. An empty sequence or buffer is
    // different: it reports 0.
    std::optional<size_t> length() const { return scalar_ ? std::nullopt : std::optional<size_t>(length_); }
    unsigned bit() const { return bit_; }
    bool additional() const { return additional_; }

    // The i-th value, checked, in host form.
    Host at(size_t i) const {
        // The constructor sets exactly one of the three sources, so whatever is neither scalar nor
        // sequence is a buffer. The index must be below length().
        if (scalar_) return *scalar_;
        if (seq_) return host_value((*seq_)[i], additional_, bit_, v_);
        // The stride is used instead of the item size, so sliced and reversed views work. With a
        // stride of -4, item 2 lies 8 bytes before the base, which is why the index is cast to a
        // signed type.
        const auto *base = static_cast<const uint8_t *>(buffer_->ptr) + static_cast<ptrdiff_t>(i) * buffer_->strides[0];
        int64_t s = 0;
        uint64_t u = 0;
        // Each item is copied out with memcpy, as a strided view need not be aligned, and then
        // widened into s or u according to its signedness.
        switch (buffer_->itemsize) {
            case 1: if (signed_) { int8_t x; std::memcpy(&x, base, 1); s = x; } else { uint8_t x; std::memcpy(&x, base, 1); u = x; } break;
            case 2: if (signed_) { int16_t x; std::memcpy(&x, base, 2); s = x; } else { uint16_t x; std::memcpy(&x, base, 2); u = x; } break;
            case 4: if (signed_) { int32_t x; std::memcpy(&x, base, 4); s = x; } else { uint32_t x; std::memcpy(&x, base, 4); u = x; } break;
            case 8: if (signed_) { int64_t x; std::memcpy(&x, base, 8); s = x; } else { std::memcpy(&u, base, 8); } break;
            default: throw py::type_error(label() + ": items of " + std::to_string(buffer_->itemsize) + " bytes");
        }
        const bool negative = signed_ && s < 0;
        // Moves non-negative signed items to u, so that one unsigned comparison serves both
        // signednesses. An int16 item 5 ends with u = 5; -1 stays in s and is compared with the
        // low bound only.
        if (signed_ && !negative) u = static_cast<uint64_t>(s);
        const Range r = range_of(v_);
        if ((negative && s < r.lo) || (!negative && u > r.hi)) {
            out_of_range(additional_, bit_, v_, negative ? std::to_string(s) : std::to_string(u));
        }
        Host h;
        put_host(v_, s, u, negative, h);
        return h;
    }

private:
    std::string label() const { return (additional_ ? "additional field " : "field ") + std::to_string(bit_); }

    unsigned bit_;
    bool additional_;
    Value v_;
    // Exactly one of these three optionals is set once the constructor returns, and it decides how
    // at() reads.
    std::optional<Host> scalar_;
    std::optional<py::buffer_info> buffer_;
    std::optional<py::sequence> seq_;
    // Has a meaning only for buffers.
    bool signed_ = false;
    // Stays 0 for a single value, where length() returns nothing instead.
    size_t length_ = 0;
};

// N records from columns, back to back: (bytes, count).  Every record has
// the fields the columns name; each is written with the library's writer
// into a copy of one allocated record.
py::tuple build_columns(int kind, const py::dict &fields, std::optional<size_t> count, bool gen6,
                        const py::dict &additional) {
    check_kind(kind);
    if (!gen6 && !additional.empty()) throw py::value_error("additional fields need gen-6 entries (gen6=True)");
    if (kind != 0 && !additional.empty()) throw py::value_error("additional fields: kind-1 entries have none");
    // The columns are built before anything is allocated: their keys make up the masks, and their
    // lengths settle the number of records.
    std::vector<Column> cols;
    uint64_t mask = 0, amask = 0;
    for (const auto &[k, v] : fields) {
        const unsigned bit = check_bit(k, false);
        cols.emplace_back(v, bit, false, catalogue(kind)[bit].value);
        mask |= uint64_t{1} << bit;
    }
    for (const auto &[k, v] : additional) {
        const unsigned bit = check_bit(k, true);
        cols.emplace_back(v, bit, true, acl::entry::kAdditional[bit].value);
        amask |= uint64_t{1} << bit;
    }
    // An explicit count comes first and every column with a length must match it; without one, the
    // first such column sets the number. Columns of 3 and 4 values therefore fail, while 3 values
    // and a single int give 3 records.
    std::optional<size_t> n = count;
    for (const Column &c : cols) {
        // Tests whether there is a length, not whether it is zero, so an empty column counts and
        // leads to an empty result.
        if (!c.length()) continue;
        if (n && *n != *c.length()) {
            throw py::value_error(std::string(c.additional() ? "additional field " : "field ") + std::to_string(c.bit()) +
                                  ": the column holds " + std::to_string(*c.length()) + " values, the others " +
                                  std::to_string(*n));
        }
        n = c.length();
    }
    if (!n) throw py::value_error("count: needed when every column is one value");
    acl_tcam_entry *raw = nullptr;
    const acl_tcam_status st = gen6 ? acl_tcam_entry_alloc_gen_6(kind, &raw, mask, amask) : acl_tcam_entry_alloc(kind, &raw, mask);
    if (st != 0) raise_error(st, "cannot allocate the entry");
    // One record with the final masks serves as the pattern for all rows, so the library allocates
    // once and not per row.
    const std::unique_ptr<acl_tcam_entry, FreeDeleter> tmpl(raw);
    uint32_t size = 0;
    acl_tcam_entry_size(tmpl.get(), SIZE_MAX, &size);
    // Keeps size * n from wrapping round and yielding a buffer shorter than the loop writes. The
    // zero test comes first to avoid dividing by zero.
    if (*n != 0 && size > std::numeric_limits<size_t>::max() / *n) throw py::value_error("count: too many entries");
    // The bytes object is filled in place (it is not shared before return).
    py::bytes out(nullptr, static_cast<Py_ssize_t>(0));
    // With a null source the contents are uninitialised; the loop below overwrites every byte,
    // size bytes per row.
    PyObject *raw_out = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size * *n));
    if (raw_out == nullptr) throw py::error_already_set();
    out = py::reinterpret_steal<py::bytes>(raw_out);
    // Points into the object that out now owns. If a later row raises, out releases the partly
    // filled bytes.
    auto *dst = reinterpret_cast<uint8_t *>(PyBytes_AS_STRING(raw_out));
    for (size_t i = 0; i < *n; ++i) {
        uint8_t *rec = dst + i * size;
        // Copies the header and masks along with the value area, so the writers then find a
        // complete record with the right fields present.
        std::memcpy(rec, tmpl.get(), size);
        auto *e = reinterpret_cast<acl_tcam_entry *>(rec);
        for (const Column &c : cols) {
            const Value v = c.additional() ? acl::entry::kAdditional[c.bit()].value : catalogue(kind)[c.bit()].value;
            // Read before the skip below, so that items given for a field without a value are
            // still checked to be 0 or None.
            const Host h = c.at(i);
            if (v == Value::none) continue;
            const uint64_t f = uint64_t{1} << c.bit();
            const acl_tcam_status s = c.additional() ? acl_tcam_set_additional_field_gen_6(kind, e, f, h.bytes)
                                      : gen6         ? acl_tcam_set_field_gen_6(kind, e, f, h.bytes)
                                                     : acl_tcam_set_field(kind, e, f, h.bytes);
            if (s != 0) raise_error(s, "cannot write field " + std::to_string(c.bit()));
        }
    }
    // The count is returned as well because it may have been derived from the columns.
    return py::make_tuple(out, *n);
}

// Splits records back to back into (offset, size) pairs; ValueError when
// they are not whole records.
std::vector<std::pair<size_t, size_t>> split_records(const py::bytes &data) {
    const auto [p, n] = detail::bytes_of(data);
    std::vector<std::pair<size_t, size_t>> out;
    size_t at = 0;
    while (at < n) {
        uint32_t size = 0;
        // Passes only the bytes that remain, so a record reaching past the end is refused. Records
        // of 12 and 20 bytes give (0, 12) and (12, 20); empty input gives an empty list.
        if (acl_tcam_entry_size(p + at, n - at, &size) != 0) {
            throw py::value_error("the bytes end inside a record, or hold a size word shorter than a header, at offset " +
                                  std::to_string(at));
        }
        out.emplace_back(at, size);
        at += size;
    }
    return out;
}

std::string status_str(uint32_t status) {
    char buf[ACL_TCAM_STATUS_STR_LEN];
    // The text is turned into a std::string before buf goes out of scope.
    return acl_tcam_status_str(status, buf, sizeof buf);
}

// Console lines handed to a Python callable (taking the GIL for each line).
void console_to_python(const char *text, size_t len, void *ctx) {
    // Requests run without the GIL, so a line may arrive on a thread that does not hold it.
    py::gil_scoped_acquire locked;
    try {
        (*static_cast<py::object *>(ctx))(py::str(text, len));
    } catch (py::error_already_set &e) {
        // A Python exception must not travel through the library code that called this function,
        // so it is reported as unraisable and the request goes on.
        e.discard_as_unraisable("acl_tcam console callback");
    }
}

}  // namespace

void set_error_factory(py::object factory) { error_factory() = std::move(factory); }

void raise_error(uint32_t status, const std::string &text) {
    // Before the package has set its factory, pybind11 turns this exception into a plain
    // RuntimeError, and the status is lost.
    if (!error_factory()) throw std::runtime_error(text);
    py::object e = error_factory()(status, text);
    // The factory returns an exception instance. It is set as the pending Python error under its
    // own type, and error_already_set then picks it up, so the caller must hold the GIL.
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(e.ptr())), e.ptr());
    throw py::error_already_set();
}

mts_handle Link::get() const {
    // A null handle marks a closed chassis. As raise_error() uses Python objects, call this with
    // the GIL held.
    if (handle == nullptr) raise_error(ACL_TCAM_ERR_INVALID_ARG, std::string("the ") + kind + " chassis is closed");
    return handle;
}

bool Queue::fill(const uint8_t *data, size_t size) {
    // Starts afresh, so one Queue can be filled repeatedly. When false is returned the elements
    // walked so far remain but none are linked, so the result must not be used.
    elems_.clear();
    queue_ = gen_queue{};
    size_t at = 0;
    while (at < size) {
        uint32_t n = 0;
        if (acl_tcam_entry_size(data + at, size - at, &n) != 0) return false;
        // The element type takes a non-const pointer, hence the cast; no record bytes are copied.
        elems_.push_back(gen_queue_elem{nullptr, const_cast<uint8_t *>(data + at)});
        at += n;
    }
    // The elements do not move once the vector is filled.
    for (gen_queue_elem &e : elems_) enqueue_tail(&queue_, &e);
    return true;
}

// The dict keys, interned once per name (the names are string literals).
static PyObject *key(const char *name) {
    static auto *keys = new std::vector<std::pair<const char *, PyObject *>>();
    for (const auto &[n, k] : *keys) {
        // Compares addresses, not text, which is why names must be literals. The same text at a
        // second address only adds another row, and interning gives it the same Python string.
        if (n == name) return k;
    }
    PyObject *k = PyUnicode_InternFromString(name);
    if (k == nullptr) throw py::error_already_set();
    keys->push_back({name, k});
    return k;
}

static void put(py::dict &d, const char *name, py::object value) {
    // The dict takes its own references, so the key stays with the cache and value drops its
    // reference on return.
    if (PyDict_SetItem(d.ptr(), key(name), value.ptr()) != 0) throw py::error_already_set();
}

py::dict to_dict(const Outcome &o) {
    py::dict d;
    put(d, "status", py::int_(o.status));
    put(d, "sent", py::bool_(o.sent));
    for (const auto &[k, v] : o.values) put(d, k, py::int_(v));
    // Depends on the optional being set, not on its size: an empty dump still gives an empty bytes
    // object.
    if (o.data) d["data"] = py::bytes(reinterpret_cast<const char *>(o.data->data()), o.data->size());
    // Empty text is left out only when there are values. An outcome with neither still gets a
    // "text" key, holding an empty string.
    if (!o.text.empty() || o.values.empty()) d["text"] = o.text;
    return d;
}

void bind_codec(py::module_ &m) {
    using namespace py::literals;
    m.def("set_error_factory", &set_error_factory, "factory"_a);
    m.def("encode", &encode, "kind"_a, "fields"_a, "gen6"_a, "additional"_a);
    m.def("decode", &decode, "kind"_a, "record"_a, "gen6"_a);
    m.def("build_columns", &build_columns, "kind"_a, "fields"_a, "count"_a, "gen6"_a, "additional"_a);
    m.def("split_records", &split_records, "data"_a);
    m.def("status_str", &status_str, "status"_a);
    m.def("version", [] { return std::string(acl_tcam_version()); });
    m.def("catalogue", [](int kind, bool additional) {
        check_kind(kind);
        py::list out;
        // The list has 64 tuples in bit order, so a field's number is its index.
        for (unsigned bit = 0; bit < 64; ++bit) {
            const acl::entry::Field f = additional ? acl::entry::kAdditional[bit] : catalogue(kind)[bit];
            out.append(py::make_tuple(f.size, value_name(f.value)));
        }
        return out;
    }, "kind"_a, "additional"_a = false);
    // The console: "stdout", "off", or a callable receiving each line.
    m.def("set_console", [](const py::object &where) {
        static auto *held = new py::object();  // the callable, kept alive while it is the setting
        // Strings are handled first, so that a misspelt setting gets an error that quotes it.
        if (py::isinstance<py::str>(where)) {
            const std::string w = py::cast<std::string>(where);
            if (w != "stdout" && w != "off") throw py::value_error("console: \"stdout\", \"off\" or a callable, not \"" + w + "\"");
            acl_tcam_set_console(w == "off" ? ACL_TCAM_CONSOLE_OFF : ACL_TCAM_CONSOLE_STDOUT, nullptr, nullptr);
            return;
        }
        if (!PyCallable_Check(where.ptr())) throw py::type_error("console: \"stdout\", \"off\" or a callable");
        // A new holder each time: lines already being written may still reach
        // the previous callable, which stays alive (a few bytes per change).
        auto *cb = new py::object(where);
        *held = where;
        // The library hands cb back as ctx on each line, and console_to_python() calls the object
        // it points to.
        acl_tcam_set_console(ACL_TCAM_CONSOLE_CALLBACK, console_to_python, cb);
    }, "where"_a);
}

}  // namespace acl_py
