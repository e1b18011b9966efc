/*
 * Platform contract of the ACL TCAM client library.
 *
 * These are the calls, records and values the library relies on from the
 * switch platform: the message and transaction service (MTS), its TLV-array
 * readers, the generic queue, the system log, the interface-index utilities,
 * the index map, the port-channel map, the multi-protocol map and the module
 * database.  The library only declares them; the platform links in its own
 * implementation.  Every record below has the size and byte offsets the
 * library was built against (checked at compile time in the library).
 *
 * Multi-byte fields of these records are in the host's byte order.
 */
#ifndef ACL_TCAM_PLATFORM_H
#define ACL_TCAM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------- */
/* Message and transaction service                                        */
/* ---------------------------------------------------------------------- */

/* The caller's open MTS endpoint; the library never opens or closes it. */
typedef void *mts_handle;

/* A destination: node address, then service access point on that node. */
typedef struct mts_addr {
    uint32_t node;
    uint32_t sap;
} mts_addr;

/* Opaque reference to one message.  The library only reserves room for it. */
typedef struct mts_msg_ref {
    uintptr_t priv[4];
} mts_msg_ref;

/* One scatter element: the message payload is the concatenation of the
 * elements in order. */
typedef struct mts_iov {
    void *base;
    uint32_t len;
} mts_iov;

/* Explicit delivery list for a group destination. */
typedef struct mts_node_list {
    uint32_t one;    /* always 1 */
    uint32_t count;  /* number of words at nodes */
    uint32_t *nodes;
} mts_node_list;

/* Send options: 20 words on the 32-bit target.  The library clears the
 * record and sets only the named words. */
typedef struct mts_send_opts {
    uint32_t mode;            /* word 0 */
    uint32_t segmented;       /* word 1 */
    uint32_t rsvd2[4];        /* words 2-5 */
    mts_iov *iov;             /* word 6 */
    uint32_t iov_count;       /* word 7 */
    uint32_t group;           /* word 8 */
    uint32_t rsvd9[4];        /* words 9-12 */
    mts_node_list *node_list; /* word 13 */
    uint32_t rsvd14[6];       /* words 14-19 */
} mts_send_opts;

/* Receive options: 10 words. */
typedef struct mts_recv_opts {
    uint32_t mode;     /* word 0 */
    uint32_t rsvd1;    /* word 1 */
    uint32_t timeout;  /* word 2 */
    uint32_t rr_token; /* word 3 */
    uint32_t rsvd4[6]; /* words 4-9 */
} mts_recv_opts;

/* 0 when accepted; negative when not, with the error number in errno and in
 * mts_errno_get(handle).  The service keeps no pointer to payload, scatter
 * array, options or node list after returning.  zero is always 0. */
int mts_send(mts_handle handle, mts_addr *addr, uint32_t opcode, void *payload,
             uint32_t len, mts_msg_ref *ref, uint32_t zero, mts_send_opts *opts);
/* Token naming the reply to a sent request. */
uint32_t mts_rr_token_get(mts_msg_ref *ref);
/* 0 or more: the reply named by opts->rr_token is in reply.  Negative: none;
 * errno 62 when the wait expired. */
int mts_recv(mts_handle handle, mts_msg_ref *reply, mts_recv_opts *opts);
/* Releases a message obtained from mts_send or mts_recv. */
void mts_drop(mts_handle handle, mts_msg_ref *ref);
/* Payload of a received message, or NULL; valid until the drop. */
void *mts_payload_get(mts_msg_ref *ref);
/* Payload length in bytes of a received message. */
uint32_t mts_payload_size(mts_msg_ref *ref);
/* Error number of the handle's last failure. */
int mts_errno_get(mts_handle handle);

/* TLV arrays carried in replies; "one" is always 1. */
uint32_t tlv_array_get_num_tlvs(const void *tlvs, int one);
/* 0 when an item was delivered and *cursor advanced (start with 0). */
int tlv_array_get_next_tlv(const void *tlvs, uint16_t *type, uint16_t *len,
                           const void **value, int one, uint32_t *cursor);

/* ---------------------------------------------------------------------- */
/* Generic queue                                                          */
/* ---------------------------------------------------------------------- */

typedef struct gen_queue_elem {
    struct gen_queue_elem *link; /* owned by the queue */
    void *data;                  /* the element's payload */
} gen_queue_elem;

typedef struct gen_queue {
    gen_queue_elem *head;
    gen_queue_elem *tail;
    uint32_t count; /* read directly by the library */
} gen_queue;

/* Calls cb once per element, head to tail, without changing the queue. */
int queue_traverse(gen_queue *queue, void *ctx,
                   int (*cb)(void *ctx, gen_queue_elem *elem));
void enqueue_tail(gen_queue *queue, gen_queue_elem *elem);
gen_queue_elem *dequeue_head(gen_queue *queue);

/* ---------------------------------------------------------------------- */
/* System log: severity 2 for failures, 6 for information.                */
/* ---------------------------------------------------------------------- */

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void norv_syslog(int severity, const char *fmt, ...);

/* ---------------------------------------------------------------------- */
/* Interface and module databases                                         */
/* ---------------------------------------------------------------------- */

/* 48 bytes, cleared by the library before each lookup. */
typedef struct idxmap_entry {
    uint8_t rsvd0[8];
    uint8_t slot;                     /* offset 8 */
    uint8_t rsvd9[11];
    uint32_t has_out_tcam_index;      /* offset 20 */
    uint16_t out_tcam_index;          /* offset 24 */
    uint8_t rsvd26[8];
    uint16_t kestrin_out_tcam_index;  /* offset 34 */
    uint8_t rsvd36[12];
} idxmap_entry;

typedef struct pcmap_member {
    uint32_t if_index;   /* offset 0 */
    uint8_t member_byte; /* offset 4 */
    uint8_t rsvd5[7];
} pcmap_member;

/* 224 bytes, room for 16 members. */
typedef struct pcmap_port_channel {
    uint32_t if_index;          /* offset 0, in */
    uint32_t rsvd4;
    uint32_t num_members;       /* offset 8, out */
    uint8_t rsvd12[20];
    pcmap_member members[16];   /* offset 32 */
} pcmap_port_channel;

/* 8 bytes. */
typedef struct pcmap_path_query {
    uint32_t if_index;   /* offset 0, out */
    uint32_t path_index; /* offset 4, in */
} pcmap_path_query;

typedef struct mpmap_binding {
    uint32_t if_index;   /* offset 0 */
    uint8_t member_byte; /* offset 4 */
    uint8_t rsvd5[3];
} mpmap_binding;

/* 168 bytes, room for 16 bindings. */
typedef struct mpmap_vfc_query {
    uint32_t rsvd0;
    uint32_t if_index;        /* offset 4, in */
    uint32_t vfc_arg;         /* offset 8, in */
    uint8_t rsvd12;
    uint8_t query_flag;       /* offset 13, in */
    uint16_t num_bindings;    /* offset 14, out */
    uint8_t rsvd16[24];
    mpmap_binding bindings[16]; /* offset 40 */
} mpmap_vfc_query;

/* 16 bytes. */
typedef struct pdb_mod_info {
    uint16_t rsvd0;
    uint16_t card_id; /* offset 2, out */
    uint8_t rsvd4[12];
} pdb_mod_info;

/* Interface-index utilities: 0 on success, else a platform error code. */
int if_index_get_type(uint32_t if_index, uint8_t *type);
int if_index_port_channel_get_subtype(uint32_t if_index, uint8_t *subtype);
int if_index_get_slot(uint32_t if_index, uint8_t *slot);
int if_index_phy_eth_get_fields(uint32_t if_index, uint8_t *slot,
                                uint8_t *field2, uint8_t *field3);
int if_index_port_channel_init(uint32_t *if_index, uint32_t number);
/* The form of an interface index carried in request headers. */
uint32_t hton_if_index(uint32_t if_index);

/* Index map. */
int idxmap_entry_by_if_index(uint32_t if_index, idxmap_entry *entry);
/* Writes the node of the linecard that serves the interface to addr->node. */
int idxmap_node_by_if_index(uint32_t if_index, mts_addr *addr);

/* Port-channel map. */
int pcmap_get_port_channel(pcmap_port_channel *pc);
int pcmap_get_ifindex_from_pathindex(pcmap_path_query *query);

/* Multi-protocol map. */
int mpmap_get_vfc(mpmap_vfc_query *query);

/* Module database: non-zero is a failure with the reason in errno. */
int pdb_get_mod_info(uint8_t *slot, pdb_mod_info *info, int which);

#ifdef __cplusplus
}
#endif

#endif /* ACL_TCAM_PLATFORM_H */
