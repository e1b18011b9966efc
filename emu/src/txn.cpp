// The undo log: a committed request lets go of what it erased or replaced;
// an undone one puts it back, in reverse order.
#include "txn.h"

#include "table.h"

namespace emu::detail {

void Txn::commit() {
    for (const Step &s : steps_) {
        switch (s.op) {
        case Op::appended: break;
        case Op::erased: s.table->free_node(s.node); break;
        case Op::replaced: s.table->arena_->release(s.loc); break;
        }
    }
    steps_.clear();
}

void Txn::rollback() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
        Table &t = *it->table;
        switch (it->op) {
        case Op::appended:
            t.hash_erase(it->node);
            t.take_out(it->node);
            t.free_node(it->node);
            break;
        case Op::erased:
            t.put_back(it->node, it->where);
            t.hash_insert(it->node);
            break;
        case Op::replaced: {
            t.hash_erase(it->node);
            t.arena_->release(t.nodes_[it->node].loc);
            t.nodes_[it->node].loc = it->loc;
            t.hash_insert(it->node);
            break;
        }
        }
    }
    steps_.clear();
}

}  // namespace emu::detail
