// What the decoder's parts share: the message being read with its options,
// the values of the header fields read so far, and the family decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "acl_tcam/decoder.h"
#include "layouts.h"
#include "out.h"
#include "wire.h"

namespace acl::decoder {

struct Context {
    const Message &message;
    const Options &options;
};

// Values of the header fields that could be read, by name.
class Values {
public:
    void set(const char *name, uint64_t v) { items_.push_back({name, v}); }
    std::optional<uint64_t> get(const char *name) const;
    uint32_t get32(const char *name) const { return static_cast<uint32_t>(get(name).value_or(0)); }

private:
    std::vector<std::pair<const char *, uint64_t>> items_;
};

bool all_zero(std::span<const uint8_t> b);

// Prints the fields of a layout that starts at base; false when the message
// ends inside it (what was there is printed, then the mark).
bool print_fields(Out &out, const Wire &w, size_t base, Layout layout, Values &values,
                  int depth = 1);

// Marks the bytes after `from`, if any, as too many.
void print_extra(Out &out, const Wire &w, size_t from, const char *what);

// Requests (requests.cpp dispatches by opcode).
void decode_request(Out &out, const Context &ctx, const Wire &w);
void decode_program(Out &out, const Context &ctx, const Wire &w);
void decode_delete(Out &out, const Context &ctx, const Wire &w);
// The entry requests of one header each (program at location, update and
// move matching, update-match-and-program, search-and-overwrite); false for
// another opcode.
bool decode_single_header_entry_request(Out &out, const Context &ctx, const Wire &w);
void decode_flat(Out &out, const Wire &w, Layout layout);
void decode_init(Out &out, const Wire &w);
void decode_adj_update(Out &out, const Wire &w);
void decode_adj_drops(Out &out, const Wire &w);

// Replies.
void decode_reply(Out &out, const Context &ctx, const Request *req, const Wire &w);

// The whole message into out (decode() and Session::decode()).
void decode_into(Out &out, const Message &m, const Options &options);

}  // namespace acl::decoder
