// Reading records back: the size word at the start of every record, bounded
// by the bytes the caller has.
#include "acl_tcam.h"
#include "entry/record.h"
#include "transport/bytes.h"

extern "C" ACL_TCAM_API acl_tcam_status acl_tcam_entry_size(const void *record, size_t available,
                                                            uint32_t *entry_size) {
    if (record == nullptr || entry_size == nullptr || available < 4) {
        return ACL_TCAM_ERR_INVALID_ARG;
    }
    const uint32_t size =
        acl::bytes::load32(static_cast<const std::byte *>(record) + acl::entry::kSizeAt);
    // Shorter than its own header, or longer than what is there: not a
    // record to walk over.
    if (size < acl::entry::kHeaderLen || size > available) return ACL_TCAM_ERR_INVALID_ARG;
    *entry_size = size;
    return ACL_TCAM_OK;
}
