// The undo log of one request over one or more region tables.
//
// Requests that change several records are all or nothing: a Txn logs what
// the tables did and undoes it in reverse order unless committed.  Erased
// nodes and the arena space of replaced bytes stay reserved until the
// commit, so that the undo puts back exactly what was there.
#pragma once

#include <cstdint>
#include <vector>

#include "arena.h"

namespace emu::detail {

class Txn {
public:
    Txn() = default;
    Txn(const Txn &) = delete;
    Txn &operator=(const Txn &) = delete;
    ~Txn() { rollback(); }
    void commit();
    void rollback();

private:
    friend class Table;
    enum class Op : uint8_t { appended, erased, replaced };
    struct Step {
        Table *table;
        Op op;
        uint32_t node;
        uint32_t where;  // erased: block and slot it had
        Loc loc;         // replaced: the bytes it had
    };
    std::vector<Step> steps_;
};

}  // namespace emu::detail
