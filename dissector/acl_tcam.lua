-- Wireshark dissector for the message capture of the software platform: a
-- pcap file of link type 147 (USER0) in which each record is a 24-byte
-- pseudo-header (version, direction, flags, node, SAP, opcode, reference
-- token, segment word) followed by one request or reply of the ACL TCAM
-- service as the message service carried it.
--
-- It reads the messages the way the message decoder (decoder/, msgdump)
-- reads them: header fields by name, entries field by field through the
-- field catalogue of their kind (given by a preference, else inferred from
-- the entry sizes), TLVs, the reply status, and what is short, too long or
-- inconsistent as expert information ("Malformed message").  The segments of
-- a segmented request (program 701, update-match-and-program 713,
-- search-and-overwrite 704) are joined by node, opcode and sequence number,
-- in segment order and checked against total_size; every entry of the whole
-- request is shown with its last segment, from a data source of its own.
--
-- Display filters: acl_tcam.opcode, acl_tcam.direction, acl_tcam.node,
-- acl_tcam.sap, acl_tcam.token, acl_tcam.segment (pseudo-header),
-- acl_tcam.seq, acl_tcam.status, acl_tcam.entries, acl_tcam.hdr.<field> for
-- every other header field, acl_tcam.entry.* for entries.
--
-- Install: copy to ~/.local/lib/wireshark/plugins/ (or let `cmake --install`
-- put it among Wireshark's global plugins), or load it for one run with
-- tshark -X lua_script:acl_tcam.lua -r run.pcap

local proto = Proto("acl_tcam", "ACL TCAM service message")

-- BEGIN GENERATED TABLES (dissector/gen_tables.cpp from the decoder's tables;
-- tools/update_dissector.sh writes them, the test dissector_tables checks them)
local SEG_MAX = 120632
local GEN6_FLAG = 0x00400000
local LAYOUTS = {
  program = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "segment_num", width = 4, show = "num", field = 2 },
    { name = "total_size", width = 4, show = "num", field = 3 },
    { name = "final_seg", width = 4, show = "num", field = 4 },
    { name = "tcam_instance", width = 1, show = "num", field = 5 },
    { name = "region_id", width = 1, show = "num", field = 6 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "reserved", width = 4, show = "zero", field = 8 },
    { name = "num_entries", width = 4, show = "num", field = 9 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
    { name = "vsan", width = 4, show = "num", field = 11 },
  },
  program_gen6 = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "segment_num", width = 4, show = "num", field = 2 },
    { name = "total_size", width = 4, show = "num", field = 3 },
    { name = "final_seg", width = 4, show = "num", field = 4 },
    { name = "tcam_instance", width = 1, show = "num", field = 5 },
    { name = "region_id", width = 1, show = "num", field = 6 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "gen6_word", width = 4, show = "hex", field = 12 },
    { name = "reserved", width = 4, show = "zero", field = 8 },
    { name = "num_entries", width = 4, show = "num", field = 9 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
    { name = "vsan", width = 4, show = "num", field = 11 },
  },
  program_at_location = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "tcam_instance", width = 1, show = "num", field = 5 },
    { name = "region_id", width = 1, show = "num", field = 6 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "top2bottom", width = 4, show = "num", field = 13 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
    { name = "location", width = 4, show = "num", field = 14 },
    { name = "num_entries", width = 4, show = "num", field = 9 },
  },
  delete = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "tcam_instance", width = 1, show = "num", field = 5 },
    { name = "region_id", width = 1, show = "num", field = 6 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "num_entries", width = 4, show = "num", field = 9 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
    { name = "vsan", width = 4, show = "num", field = 11 },
    { name = "reserved", width = 4, show = "zero", field = 8 },
  },
  delete_gen6 = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "tcam_instance", width = 1, show = "num", field = 5 },
    { name = "region_id", width = 1, show = "num", field = 6 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "gen6_word", width = 4, show = "hex", field = 12 },
    { name = "num_entries", width = 4, show = "num", field = 9 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
    { name = "vsan", width = 4, show = "num", field = 11 },
    { name = "reserved", width = 4, show = "zero", field = 8 },
  },
  delete_at_location = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "direction", width = 1, show = "num", field = 15 },
    { name = "region_id", width = 1, show = "num", field = 6, expect = 0 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "num_entries", width = 4, show = "num", field = 9, expect = 1 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
    { name = "vsan", width = 4, show = "num", field = 11, expect = 4097 },
    { name = "reserved", width = 4, show = "zero", field = 8 },
    { name = "seq_num (again)", width = 4, show = "num", field = 16 },
    { name = "direction (again)", width = 1, show = "num", field = 17 },
    { name = "location", width = 4, show = "num", field = 14 },
    { name = "aux_byte", width = 1, show = "num", field = 18 },
    { name = "if_index (again)", width = 4, show = "if_index", field = 19 },
    { name = "flags (again)", width = 4, show = "hex", field = 20 },
  },
  update_matching = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "tcam_instance", width = 1, show = "num", field = 5 },
    { name = "region_id", width = 1, show = "num", field = 6 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "num_entries", width = 4, show = "num", field = 9 },
  },
  move_matching = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "tcam_instance", width = 1, show = "num", field = 5 },
    { name = "src_region_id", width = 1, show = "num", field = 21 },
    { name = "dest_region_id", width = 1, show = "num", field = 22 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "num_entries", width = 4, show = "num", field = 9 },
  },
  update_match_program = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "segment_num", width = 4, show = "num", field = 2 },
    { name = "total_size", width = 4, show = "num", field = 3 },
    { name = "final_seg", width = 4, show = "num", field = 4 },
    { name = "tcam_instance", width = 1, show = "num", field = 5 },
    { name = "region_id", width = 1, show = "num", field = 6 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
    { name = "vsan", width = 4, show = "num", field = 11 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "num_del_match_entries", width = 4, show = "num", field = 23 },
    { name = "num_prog_entries", width = 4, show = "num", field = 24 },
    { name = "prog_offset", width = 4, show = "num", field = 25 },
  },
  search_overwrite = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "segment_num", width = 4, show = "num", field = 2 },
    { name = "total_size", width = 4, show = "num", field = 3 },
    { name = "final_seg", width = 4, show = "num", field = 4 },
    { name = "tcam_instance", width = 1, show = "num", field = 5 },
    { name = "region_id", width = 1, show = "num", field = 6 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
    { name = "vsan", width = 4, show = "num", field = 11 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "num_search_entries", width = 4, show = "num", field = 26 },
    { name = "num_overwrite_entries", width = 4, show = "num", field = 27 },
    { name = "aux_word", width = 4, show = "hex", field = 28 },
    { name = "overwrite_offset", width = 4, show = "num", field = 29 },
  },
  adjacency_update = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "tcam_instance", width = 1, show = "num", field = 5 },
    { name = "region_id", width = 1, show = "num", field = 6 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "adj_arg1", width = 4, show = "hex", field = 30 },
    { name = "adj_arg2", width = 4, show = "hex", field = 31 },
    { name = "adj_arg3", width = 4, show = "hex", field = 32 },
    { name = "adj_rec1", width = 4, show = "raw", field = 33 },
    { name = "adj_rec2", width = 4, show = "raw", field = 34 },
    { name = "adj_byte", width = 1, show = "num", field = 35 },
    { name = "num_if_indexes", width = 1, show = "num", field = 36 },
  },
  adjacency_update_tail = {
    { name = "reserved", width = 4, show = "zero", field = 8 },
  },
  flip_share = {
    { name = "reserved", width = 16, show = "zero", field = 37 },
    { name = "value", width = 4, show = "hex", field = 38 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "reserved", width = 8, show = "zero", field = 37 },
  },
  adjacency_drops = {
    { name = "reserved", width = 4, show = "zero", field = 8 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
    { name = "one_vsan_only", width = 4, show = "num", field = 39 },
    { name = "vsan or bitmap length", width = 4, show = "num", field = 40 },
  },
  adjacency_drops_tail = {
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "reserved", width = 4, show = "zero", field = 8 },
  },
  redirect_drops = {
    { name = "redirect_arg1", width = 4, show = "hex", field = 41 },
    { name = "redirect_arg2", width = 4, show = "hex", field = 42 },
    { name = "if_index", width = 4, show = "if_index", field = 10 },
  },
  flip = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "reserved", width = 1, show = "zero", field = 43 },
    { name = "flip_byte1", width = 1, show = "num", field = 44 },
    { name = "flip_byte2", width = 1, show = "num", field = 45 },
    { name = "flip_byte3", width = 1, show = "num", field = 46 },
    { name = "flags", width = 4, show = "hex", field = 7 },
  },
  fcoe_interface = {
    { name = "fcoe_intf_data", width = 12, show = "raw", field = 47 },
  },
  fcoe_forwarding_base = {
    { name = "instance_num", width = 4, show = "num", field = 48 },
    { name = "program", width = 4, show = "num", field = 49 },
    { name = "flags", width = 4, show = "hex", field = 7 },
  },
  interop4 = {
    { name = "program", width = 4, show = "num", field = 49 },
    { name = "vsan", width = 4, show = "num", field = 11 },
    { name = "domain", width = 1, show = "num", field = 50 },
    { name = "flags", width = 4, show = "hex", field = 7 },
  },
  dump = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "dump_byte1", width = 1, show = "num", field = 51 },
    { name = "dump_byte2", width = 1, show = "num", field = 52 },
    { name = "dump_byte3", width = 1, show = "num", field = 53 },
    { name = "dump_arg1", width = 4, show = "hex", field = 54 },
    { name = "dump_arg2", width = 4, show = "hex", field = 55 },
  },
  sloc = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "sloc_byte1", width = 1, show = "num", field = 56 },
    { name = "sloc_byte2", width = 1, show = "num", field = 57 },
    { name = "sloc_arg1", width = 4, show = "hex", field = 58 },
    { name = "sloc_arg2", width = 4, show = "hex", field = 59 },
  },
  print_shadow = {
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "print_all", width = 4, show = "num", field = 60 },
    { name = "vemra_instance", width = 1, show = "num", field = 61 },
    { name = "tcam_instance", width = 1, show = "num", field = 5 },
    { name = "flags", width = 4, show = "hex", field = 7 },
    { name = "value", width = 4, show = "hex", field = 38 },
  },
  download = {
    { name = "download_arg1", width = 4, show = "hex", field = 62 },
    { name = "constant", width = 4, show = "num", field = 63, expect = 12 },
    { name = "download_arg2", width = 4, show = "hex", field = 64 },
  },
  usage = {
    { name = "slot", width = 1, show = "num", field = 65 },
    { name = "usage_value", width = 4, show = "hex", field = 66 },
    { name = "constant", width = 4, show = "num", field = 63, expect = 1 },
  },
  init = {
    { name = "caller word", width = 4, show = "hex", field = 67 },
    { name = "tcam_instance", width = 1, show = "num", field = 5 },
    { name = "records", width = 1, show = "num", field = 68 },
  },
  reply_status = {
    { name = "status", width = 4, show = "hex", field = 69 },
  },
  reply_status_seq = {
    { name = "status", width = 4, show = "hex", field = 69 },
    { name = "(not read)", width = 4, show = "hex", field = 70 },
    { name = "seq_num", width = 4, show = "num", field = 1 },
  },
  reply_match = {
    { name = "reply_word0", width = 4, show = "hex", field = 71 },
    { name = "status", width = 4, show = "hex", field = 69 },
    { name = "(not read)", width = 4, show = "hex", field = 70 },
    { name = "seq_num", width = 4, show = "num", field = 1 },
  },
  reply_dump = {
    { name = "status", width = 4, show = "hex", field = 69 },
    { name = "(not read)", width = 4, show = "hex", field = 70 },
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "(not read)", width = 16, show = "raw", field = 72 },
    { name = "dump_word", width = 4, show = "hex", field = 73 },
    { name = "(not read)", width = 4, show = "hex", field = 70 },
  },
  reply_shadow = {
    { name = "status", width = 4, show = "hex", field = 69 },
    { name = "(not read)", width = 4, show = "hex", field = 70 },
    { name = "seq_num", width = 4, show = "num", field = 1 },
    { name = "(not read)", width = 8, show = "raw", field = 72 },
  },
}
local HEADER_FIELDS = {  -- abbreviation, label, type, base
  { "acl_tcam.seq", "seq_num", "uint32", "dec_hex" },
  { "acl_tcam.hdr.segment_num", "segment_num", "uint32", "dec_hex" },
  { "acl_tcam.hdr.total_size", "total_size", "uint32", "dec_hex" },
  { "acl_tcam.hdr.final_seg", "final_seg", "uint32", "dec_hex" },
  { "acl_tcam.hdr.tcam_instance", "tcam_instance", "uint8", "dec_hex" },
  { "acl_tcam.hdr.region_id", "region_id", "uint8", "dec_hex" },
  { "acl_tcam.hdr.flags", "flags", "uint32", "hex" },
  { "acl_tcam.hdr.reserved", "reserved", "uint32", "hex" },
  { "acl_tcam.hdr.num_entries", "num_entries", "uint32", "dec_hex" },
  { "acl_tcam.hdr.if_index", "if_index", "uint32", "hex" },
  { "acl_tcam.hdr.vsan", "vsan", "uint32", "dec_hex" },
  { "acl_tcam.hdr.gen6_word", "gen6_word", "uint32", "hex" },
  { "acl_tcam.hdr.top2bottom", "top2bottom", "uint32", "dec_hex" },
  { "acl_tcam.hdr.location", "location", "uint32", "dec_hex" },
  { "acl_tcam.hdr.direction", "direction", "uint8", "dec_hex" },
  { "acl_tcam.hdr.seq_num_again", "seq_num (again)", "uint32", "dec_hex" },
  { "acl_tcam.hdr.direction_again", "direction (again)", "uint8", "dec_hex" },
  { "acl_tcam.hdr.aux_byte", "aux_byte", "uint8", "dec_hex" },
  { "acl_tcam.hdr.if_index_again", "if_index (again)", "uint32", "hex" },
  { "acl_tcam.hdr.flags_again", "flags (again)", "uint32", "hex" },
  { "acl_tcam.hdr.src_region_id", "src_region_id", "uint8", "dec_hex" },
  { "acl_tcam.hdr.dest_region_id", "dest_region_id", "uint8", "dec_hex" },
  { "acl_tcam.hdr.num_del_match_entries", "num_del_match_entries", "uint32", "dec_hex" },
  { "acl_tcam.hdr.num_prog_entries", "num_prog_entries", "uint32", "dec_hex" },
  { "acl_tcam.hdr.prog_offset", "prog_offset", "uint32", "dec_hex" },
  { "acl_tcam.hdr.num_search_entries", "num_search_entries", "uint32", "dec_hex" },
  { "acl_tcam.hdr.num_overwrite_entries", "num_overwrite_entries", "uint32", "dec_hex" },
  { "acl_tcam.hdr.aux_word", "aux_word", "uint32", "hex" },
  { "acl_tcam.hdr.overwrite_offset", "overwrite_offset", "uint32", "dec_hex" },
  { "acl_tcam.hdr.adj_arg1", "adj_arg1", "uint32", "hex" },
  { "acl_tcam.hdr.adj_arg2", "adj_arg2", "uint32", "hex" },
  { "acl_tcam.hdr.adj_arg3", "adj_arg3", "uint32", "hex" },
  { "acl_tcam.hdr.adj_rec1", "adj_rec1", "bytes", "none" },
  { "acl_tcam.hdr.adj_rec2", "adj_rec2", "bytes", "none" },
  { "acl_tcam.hdr.adj_byte", "adj_byte", "uint8", "dec_hex" },
  { "acl_tcam.hdr.num_if_indexes", "num_if_indexes", "uint8", "dec_hex" },
  { "acl_tcam.hdr.reserved_16", "reserved", "bytes", "none" },
  { "acl_tcam.hdr.value", "value", "uint32", "hex" },
  { "acl_tcam.hdr.one_vsan_only", "one_vsan_only", "uint32", "dec_hex" },
  { "acl_tcam.hdr.vsan_or_bitmap_length", "vsan or bitmap length", "uint32", "dec_hex" },
  { "acl_tcam.hdr.redirect_arg1", "redirect_arg1", "uint32", "hex" },
  { "acl_tcam.hdr.redirect_arg2", "redirect_arg2", "uint32", "hex" },
  { "acl_tcam.hdr.reserved_1", "reserved", "uint8", "hex" },
  { "acl_tcam.hdr.flip_byte1", "flip_byte1", "uint8", "dec_hex" },
  { "acl_tcam.hdr.flip_byte2", "flip_byte2", "uint8", "dec_hex" },
  { "acl_tcam.hdr.flip_byte3", "flip_byte3", "uint8", "dec_hex" },
  { "acl_tcam.hdr.fcoe_intf_data", "fcoe_intf_data", "bytes", "none" },
  { "acl_tcam.hdr.instance_num", "instance_num", "uint32", "dec_hex" },
  { "acl_tcam.hdr.program", "program", "uint32", "dec_hex" },
  { "acl_tcam.hdr.domain", "domain", "uint8", "dec_hex" },
  { "acl_tcam.hdr.dump_byte1", "dump_byte1", "uint8", "dec_hex" },
  { "acl_tcam.hdr.dump_byte2", "dump_byte2", "uint8", "dec_hex" },
  { "acl_tcam.hdr.dump_byte3", "dump_byte3", "uint8", "dec_hex" },
  { "acl_tcam.hdr.dump_arg1", "dump_arg1", "uint32", "hex" },
  { "acl_tcam.hdr.dump_arg2", "dump_arg2", "uint32", "hex" },
  { "acl_tcam.hdr.sloc_byte1", "sloc_byte1", "uint8", "dec_hex" },
  { "acl_tcam.hdr.sloc_byte2", "sloc_byte2", "uint8", "dec_hex" },
  { "acl_tcam.hdr.sloc_arg1", "sloc_arg1", "uint32", "hex" },
  { "acl_tcam.hdr.sloc_arg2", "sloc_arg2", "uint32", "hex" },
  { "acl_tcam.hdr.print_all", "print_all", "uint32", "dec_hex" },
  { "acl_tcam.hdr.vemra_instance", "vemra_instance", "uint8", "dec_hex" },
  { "acl_tcam.hdr.download_arg1", "download_arg1", "uint32", "hex" },
  { "acl_tcam.hdr.constant", "constant", "uint32", "dec_hex" },
  { "acl_tcam.hdr.download_arg2", "download_arg2", "uint32", "hex" },
  { "acl_tcam.hdr.slot", "slot", "uint8", "dec_hex" },
  { "acl_tcam.hdr.usage_value", "usage_value", "uint32", "hex" },
  { "acl_tcam.hdr.caller_word", "caller word", "uint32", "hex" },
  { "acl_tcam.hdr.records", "records", "uint8", "dec_hex" },
  { "acl_tcam.status", "status", "uint32", "hex" },
  { "acl_tcam.hdr.not_read", "(not read)", "uint32", "hex" },
  { "acl_tcam.hdr.reply_word0", "reply_word0", "uint32", "hex" },
  { "acl_tcam.hdr.not_read_16", "(not read)", "bytes", "none" },
  { "acl_tcam.hdr.dump_word", "dump_word", "uint32", "hex" },
}
local REQUESTS = {
  [217] = { name = "flip IVR trap entries", reply = { layout = "reply_status_seq", tail = "unread", tlv_beyond = 0 } },
  [700] = { name = "initialise TCAM", reply = { layout = "reply_status", tail = "unread", tlv_beyond = 0 } },
  [701] = { name = "program entries", reply = { layout = "reply_status_seq", tail = "tlvs", tlv_beyond = 16 } },
  [703] = { name = "delete entries", reply = { layout = "reply_status_seq", tail = "unread", tlv_beyond = 0 } },
  [704] = { name = "search and overwrite entry" },
  [706] = { name = "dump entries", reply = { layout = "reply_dump", tail = "data", tlv_beyond = 0 } },
  [707] = { name = "print shadow TCAM", reply = { layout = "reply_shadow", tail = "text", tlv_beyond = 0 } },
  [708] = { name = "flip shared adjacency entries", reply = { layout = "reply_status", tail = "unread", tlv_beyond = 0 } },
  [709] = { name = "update matching entries", reply = { layout = "reply_match", tail = "tlvs", tlv_beyond = 20 } },
  [710] = { name = "program entries at location", reply = { layout = "reply_status_seq", tail = "unread", tlv_beyond = 0 } },
  [713] = { name = "update matching and program entries", reply = { layout = "reply_match", tail = "unread", tlv_beyond = 0 } },
  [714] = { name = "flip VSAN mask", reply = { layout = "reply_status_seq", tail = "unread", tlv_beyond = 0 } },
  [715] = { name = "move matching entries", reply = { layout = "reply_match", tail = "unread", tlv_beyond = 0 } },
  [716] = { name = "update adjacency entries", reply = { layout = "reply_match", tail = "unread", tlv_beyond = 0 } },
  [717] = { name = "update adjacency drops", reply = { layout = "reply_status", tail = "unread", tlv_beyond = 0 } },
  [718] = { name = "TCAM usage message" },
  [1324] = { name = "download tables" },
  [1333] = { name = "FCoE interface" },
  [1340] = { name = "interop-4 local route", reply = { layout = "reply_status", tail = "unread", tlv_beyond = 0 } },
  [1341] = { name = "get sloc" },
  [1342] = { name = "FCoE interface to forwarding base" },
  [1343] = { name = "redirect drops" },
}
local CATALOGUES = {  -- per kind, fields 0 to 63: slot size, value
  [0] = {
    { 1, "uint8" }, { 4, "vsan" }, { 4, "vsan" }, { 4, "fcid" },
    { 4, "fcid" }, { 4, "fcid" }, { 4, "fcid" }, { 2, "uint16" },
    { 2, "uint16" }, { 2, "uint16" }, { 2, "uint16" }, { 1, "uint8" },
    { 1, "uint8" }, { 8, "lun" }, { 8, "lun" }, { 2, "uint16" },
    { 2, "uint16" }, { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" },
    { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" }, { 4, "integer" },
    { 4, "integer" }, { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" },
    { 2, "uint16" }, { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" },
    { 1, "uint8" }, { 1, "uint8" }, { 2, "uint16" }, { 1, "uint8" },
    { 2, "uint16" }, { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" },
    { 1, "uint8" }, { 1, "uint8" }, { 2, "uint16" }, { 2, "uint16" },
    { 4, "fcid" }, { 1, "uint8" }, { 4, "fcid" }, { 4, "vsan" },
    { 1, "uint8" }, { 1, "uint8" }, { 1, "none" }, { 1, "uint8" },
    { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" },
    { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" },
    { 1, "uint8" }, { 4, "integer" }, { 4, "integer" }, { 2, "uint16" },
  },
  [1] = {
    { 1, "uint8" }, { 4, "vsan" }, { 4, "vsan" }, { 4, "fcid" },
    { 4, "fcid" }, { 4, "fcid" }, { 4, "fcid" }, { 2, "uint16" },
    { 2, "uint16" }, { 2, "uint16" }, { 2, "uint16" }, { 1, "uint8" },
    { 1, "uint8" }, { 8, "lun" }, { 8, "none" }, { 2, "uint16" },
    { 2, "uint16" }, { 1, "uint8" }, { 1, "uint8" }, { 2, "uint16" },
    { 1, "none" }, { 1, "uint8" }, { 1, "uint8" }, { 4, "integer" },
    { 4, "integer" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" },
    { 1, "uint8" }, { 1, "none" }, { 1, "none" }, { 8, "none" },
    { 8, "none" }, { 1, "uint8" }, { 2, "uint8" }, { 1, "none" },
    { 1, "none" }, { 1, "uint8" }, { 2, "uint16" }, { 1, "uint8" },
    { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" },
    { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" },
    { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" },
    { 1, "uint8" }, { 1, "uint8" }, { 1, "uint8" }, { 1, "none" },
    { 1, "none" }, { 4, "none" }, { 4, "none" }, { 2, "none" },
  },
  additional = {
    { 1, "uint8" }, { 1, "uint8" }, { 8, "uint8" }, { 8, "uint8" },
    { 1, "uint8" }, { 2, "uint8" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
    { 1, "none" }, { 1, "none" }, { 1, "none" }, { 1, "none" },
  },
}
local STATUS_NAMES = {
  [0x00000000] = "ACL_TCAM_OK: success",
  [0x404e0000] = "ACL_TCAM_ERR_FORMAT: gen-6 request refused (flag missing or linecard cannot take it)",
  [0x404e000a] = "ACL_TCAM_ERR_NO_FIELD: the field is not present in the entry",
  [0x404e000d] = "ACL_TCAM_ERR_INVALID_ARG: a required pointer is null or a value is out of range",
  [0x404e000e] = "ACL_TCAM_ERR_NO_PAYLOAD: the reply carries no payload",
  [0x404e0011] = "ACL_TCAM_ERR_NO_MEMORY: a heap allocation failed",
  [0x404e0015] = "ACL_TCAM_ERR_BAD_INSTANCE: TCAM instance other than 0 or 1",
  [0x404e0016] = "ACL_TCAM_ERR_NOT_TCAM_INTF: the interface is not associated with a TCAM",
}
local EMULATOR_STATUS_NAMES = {
  [0x4c430001] = "table full",
  [0x4c430002] = "bad segment",
  [0x4c430003] = "malformed request",
  [0x4c430004] = "unknown opcode",
  [0x4c430005] = "bad TCAM instance",
  [0x4c430006] = "no matching entry",
  [0x4c430007] = "location beyond the table",
}
-- END GENERATED TABLES

-- Bit operations on 32-bit words: Lua 5.2's bit32, or the language's own
-- operators from Lua 5.3 on.
local bits = bit32 or load([[return {
    band = function(a, b) return a & b end, lshift = function(a, n) return (a << n) & 0xffffffff end,
    rshift = function(a, n) return (a & 0xffffffff) >> n end }]])()
local band, lshift, rshift = bits.band, bits.lshift, bits.rshift

---------------------------------------------------------------- fields

local opcode_names = {}
for op, r in pairs(REQUESTS) do opcode_names[op] = r.name end

local pf = {
    version = ProtoField.uint8("acl_tcam.version", "Pseudo-header version", base.DEC),
    direction = ProtoField.uint8("acl_tcam.direction", "Direction", base.DEC,
                                 { [0] = "request", [1] = "reply" }),
    flags = ProtoField.uint16("acl_tcam.flags", "Capture flags", base.HEX),
    no_payload = ProtoField.bool("acl_tcam.flags.no_payload", "Reply without payload", 16, nil, 0x0001),
    refused = ProtoField.bool("acl_tcam.flags.refused", "Send refused by the service", 16, nil, 0x0002),
    node = ProtoField.uint32("acl_tcam.node", "Node", base.HEX),
    sap = ProtoField.uint32("acl_tcam.sap", "SAP", base.DEC),
    opcode = ProtoField.uint32("acl_tcam.opcode", "Opcode", base.DEC, opcode_names),
    token = ProtoField.uint32("acl_tcam.token", "Reference token", base.DEC),
    segment = ProtoField.uint32("acl_tcam.segment", "Segment word", base.DEC),
    entries = ProtoField.uint32("acl_tcam.entries", "Entries", base.DEC),
    kind = ProtoField.uint8("acl_tcam.entry_kind", "Entry kind", base.DEC),
    list = ProtoField.none("acl_tcam.list", "Entry list"),
    entry = ProtoField.none("acl_tcam.entry", "Entry"),
    entry_size = ProtoField.uint32("acl_tcam.entry.size", "entry_size", base.DEC),
    field_mask = ProtoField.uint64("acl_tcam.entry.field_mask", "field_mask", base.HEX),
    additional_mask = ProtoField.uint64("acl_tcam.entry.additional_mask", "additional_mask", base.HEX),
    field = ProtoField.uint8("acl_tcam.entry.field", "Field", base.DEC),
    additional = ProtoField.uint8("acl_tcam.entry.additional_field", "Additional field", base.DEC),
    uint8 = ProtoField.uint8("acl_tcam.entry.uint8", "Uint8", base.DEC),
    uint16 = ProtoField.uint16("acl_tcam.entry.uint16", "Uint16", base.DEC_HEX),
    integer = ProtoField.int32("acl_tcam.entry.integer", "Integer", base.DEC),
    vsan = ProtoField.uint32("acl_tcam.entry.vsan", "VSAN", base.DEC),
    fcid = ProtoField.uint32("acl_tcam.entry.fcid", "FCID", base.HEX),
    lun = ProtoField.uint64("acl_tcam.entry.lun", "Lun", base.HEX),
    none = ProtoField.bytes("acl_tcam.entry.unused", "unused"),
    listed_if_index = ProtoField.uint32("acl_tcam.listed_if_index", "listed if_index", base.HEX),
    vsan_bitmap = ProtoField.bytes("acl_tcam.vsan_bitmap", "VSAN bitmap"),
    vsans = ProtoField.string("acl_tcam.vsans", "VSANs set"),
    init_records = ProtoField.bytes("acl_tcam.init_records", "Records (caller-defined)"),
    tlv_count = ProtoField.uint16("acl_tcam.tlv.count", "TLV items", base.DEC),
    tlv_type = ProtoField.uint16("acl_tcam.tlv.type", "TLV type", base.DEC),
    tlv_length = ProtoField.uint16("acl_tcam.tlv.length", "TLV length", base.DEC),
    tlv_word = ProtoField.uint32("acl_tcam.tlv.word", "TLV first word", base.HEX_DEC),
    data = ProtoField.bytes("acl_tcam.data", "Dumped data"),
    text = ProtoField.string("acl_tcam.text", "Text"),
    unread = ProtoField.bytes("acl_tcam.unread", "Not read by the library"),
    extra = ProtoField.bytes("acl_tcam.extra", "Extra bytes"),
    bytes = ProtoField.bytes("acl_tcam.bytes", "Bytes"),
    note = ProtoField.none("acl_tcam.note", "Note"),
    joined_segments = ProtoField.uint32("acl_tcam.joined_segments", "Segments joined", base.DEC),
    joined_from = ProtoField.framenum("acl_tcam.joined_from", "Request begun in frame"),
    joined_in = ProtoField.framenum("acl_tcam.joined_in", "Entries read in frame"),
}

-- One field per header field, as the generated tables name them.
local hdr = {}
local kTypes = { uint8 = ProtoField.uint8, uint16 = ProtoField.uint16, uint32 = ProtoField.uint32 }
local kBases = { dec_hex = base.DEC_HEX, hex = base.HEX }
for i, h in ipairs(HEADER_FIELDS) do
    local abbr, label, type, b = h[1], h[2], h[3], h[4]
    if type == "bytes" then
        hdr[i] = ProtoField.bytes(abbr, label)
    else
        hdr[i] = kTypes[type](abbr, label, kBases[b])
    end
end

local fields = {}
for _, f in pairs(pf) do fields[#fields + 1] = f end
for _, f in ipairs(hdr) do fields[#fields + 1] = f end
proto.fields = fields

local ex = {
    malformed = ProtoExpert.new("acl_tcam.malformed", "Malformed message", expert.group.MALFORMED,
                                expert.severity.ERROR),
    cut = ProtoExpert.new("acl_tcam.cut", "Cut by the capture", expert.group.MALFORMED,
                          expert.severity.WARN),
    segment = ProtoExpert.new("acl_tcam.segment_note", "Segment of a request",
                              expert.group.SEQUENCE, expert.severity.NOTE),
}
proto.experts = { ex.malformed, ex.cut, ex.segment }

proto.prefs.entry_kind = Pref.enum("Entry kind", -1, "The field catalogue of every entry: "
    .. "inferred from the entry sizes, or the one given",
    { { 1, "inferred from the sizes", -1 }, { 2, "kind 0", 0 }, { 3, "kind 1", 1 } }, false)
proto.prefs.region_kinds = Pref.string("Region kinds", "", "The kind of the entries of regions, "
    .. "as the linecard knows it: NODE:INSTANCE:REGION=KIND, apart by commas (as msgdump's "
    .. "--region-kind), for example 0x102:0:3=1")
proto.prefs.emulator_status_names = Pref.bool("Emulator's status names", false,
    "Name the linecard's own status words as the linecard service emulator names them")

---------------------------------------------------------------- bounded reads

-- The bytes of a message, read only where they are: size is what the
-- capture kept.
local function wire(tvb)
    local n = tvb and tvb:len() or 0
    return { tvb = n > 0 and tvb or nil, size = n }
end

local function has(w, off, n) return off <= w.size and n <= w.size - off end
local function range(w, off, n) return w.tvb(off, n) end
local function u(w, off, n) return w.tvb(off, n):uint() end
local function le32(w, off) return w.tvb(off, 4):le_uint() end
local function part(w, off, n)
    -- The bytes from off, at most n of them (fewer when the message ends).
    if off >= w.size then return wire(nil) end
    local avail = w.size - off
    if n == nil or n > avail then n = avail end
    return wire(w.tvb(off, n):tvb())
end

local function hex_bytes(w, off, n)
    local t = {}
    for i = 0, n - 1 do t[#t + 1] = string.format(" %02x", u(w, off + i, 1)) end
    return table.concat(t)
end

local function all_zero(w, off, n)
    for i = 0, n - 1 do
        if u(w, off + i, 1) ~= 0 then return false end
    end
    return true
end

---------------------------------------------------------------- the message

-- What one dissection found: the tree it adds to and whether a mark made
-- the message malformed.
local Msg = {}
Msg.__index = Msg

-- In a message the capture cut, what is wrong may be the cut: the mark is
-- the cut's (as msgdump counts such a message cut, not malformed).
function Msg:mark(item, text)
    if self.cut then
        item:add_proto_expert_info(ex.cut, text)
        return
    end
    item:add_proto_expert_info(ex.malformed, text)
    self.malformed = true
end

function Msg:note(tree, text) tree:add(pf.note):set_text(text):set_generated() end

function Msg:extra(tree, w, from, what)
    if w.size <= from then return end
    local item = tree:add(pf.extra, range(w, from, w.size - from))
    self:mark(item, string.format("too long: %d bytes after the %s", w.size - from, what))
end

-- Adds the fields of a layout from base; the values read, and false when the
-- message ends inside the layout.
function Msg:fields(tree, w, base, layout)
    local v = {}
    local off = base
    for _, f in ipairs(layout) do
        if not has(w, off, f.width) then
            self:mark(tree, string.format("short: %s at offset %d needs %d bytes, the message has %d",
                                          f.name, off, f.width, w.size))
            return v, false
        end
        local r = range(w, off, f.width)
        local item
        if f.show == "if_index" then
            -- As the caller passed it (hton_if_index undone), the wire form beside it.
            local wire_form = r:uint()
            local caller = math.floor(wire_form / 256) + (wire_form % 256) * 16777216
            item = tree:add(hdr[f.field], r, caller)
            item:append_text(string.format(" (on the wire 0x%08x)", wire_form))
        else
            item = tree:add(hdr[f.field], r)
        end
        if f.width > 8 or f.show == "raw" or (f.show == "zero" and f.width > 4) then
            if f.show == "zero" and not all_zero(w, off, f.width) then
                self:mark(item, f.name .. " is not zero")
            end
        else
            local value = r:uint()
            v[f.name] = value
            if f.show == "zero" and value ~= 0 then self:mark(item, f.name .. " is not zero") end
            if f.expect ~= nil and value ~= f.expect then
                self:mark(item, string.format("%s should be %d", f.name, f.expect))
            end
        end
        off = off + f.width
    end
    return v, true
end

local function layout_size(layout)
    local n = 0
    for _, f in ipairs(layout) do n = n + f.width end
    return n
end

---------------------------------------------------------------- entries

local function record_head(gen6) return gen6 and 20 or 12 end

-- Slot bytes of the fields of a catalogue that a mask (two 32-bit halves)
-- calls for.
local function values_size(cat, lo, hi)
    local n = 0
    for bit = 0, 31 do
        if band(lo, lshift(1, bit)) ~= 0 then n = n + cat[bit + 1][1] end
        if band(hi, lshift(1, bit)) ~= 0 then n = n + cat[bit + 33][1] end
    end
    return n
end

local function masks(w, off, gen6)
    local lo, hi = le32(w, off + 4), le32(w, off + 8)
    local alo, ahi = 0, 0
    if gen6 then alo, ahi = le32(w, off + 12), le32(w, off + 16) end
    return lo, hi, alo, ahi
end

local function needed(kind, gen6, lo, hi, alo, ahi)
    local n = record_head(gen6) + values_size(CATALOGUES[kind], lo, hi)
    if gen6 and kind == 0 then n = n + values_size(CATALOGUES.additional, alo, ahi) end
    return n
end

-- Whether every whole record has the size its masks give under kind 0 and
-- kind 1 (a record cut short or below the record head ends the look).
local function sizes_fit(w, gen6)
    local fit0, fit1 = true, true
    local off = 0
    while has(w, off, 4) and (fit0 or fit1) do
        local size = u(w, off, 4)
        if size < record_head(gen6) or not has(w, off, size) then break end
        local lo, hi, alo, ahi = masks(w, off, gen6)
        if size ~= needed(0, gen6, lo, hi, alo, ahi) then fit0 = false end
        if size ~= needed(1, false, lo, hi, alo, ahi) then fit1 = false end
        off = off + size
    end
    return fit0, fit1
end

local kLabels = { none = "unused", uint8 = "Uint8", uint16 = "Uint16", integer = "Integer",
                  vsan = "VSAN", fcid = "FCID", lun = "Lun" }

-- One field of a record: its value under its value kind, shown as msgdump
-- shows it ("field 3  FCID    255.252.255 (0x00fffcff)").
local function add_value(tree, rec, off, bit, slot, prefix)
    local size, kind = slot[1], slot[2]
    local r = range(rec, off, size)
    local text
    local item
    if kind == "none" then
        item = tree:add(pf.none, r)
        text = hex_bytes(rec, off, size)
    elseif kind == "uint8" then
        local v = u(rec, off, 1)
        item = tree:add(pf.uint8, r, v)
        text = " " .. v
    elseif kind == "uint16" then
        local v = u(rec, off, 2)
        item = tree:add(pf.uint16, r, v)
        text = string.format(" %d (0x%04x)", v, v)
    elseif kind == "integer" then
        local v = r:int()
        item = tree:add(pf.integer, r, v)
        text = string.format(" %d (0x%08x)", v, u(rec, off, 4))
    elseif kind == "vsan" then
        local v = u(rec, off, 4)
        item = tree:add(pf.vsan, r, v)
        text = " " .. v
    elseif kind == "fcid" then
        -- Stored port byte first: the word read little-endian is the FCID.
        local v = r:le_uint()
        item = tree:add(pf.fcid, r, v)
        text = string.format(" %d.%d.%d (0x%08x)", band(rshift(v, 16), 0xff), band(rshift(v, 8), 0xff),
                             band(v, 0xff), v)
    else -- lun
        item = tree:add(pf.lun, r)
        text = string.format(" 0x%08x%08x", u(rec, off, 4), u(rec, off + 4, 4))
    end
    local pad = string.rep(" ", 7 - #kLabels[kind])
    item:set_text(string.format("%sfield %-2d %s%s%s", prefix, bit, kLabels[kind], pad, text))
    item:add(prefix == "" and pf.field or pf.additional, r, bit):set_generated()
end

-- Adds the fields of one mask; false when the record ends first.
function Msg:record_fields(item, rec, at, lo, hi, cat, prefix)
    for bit = 0, 63 do
        local set = bit < 32 and band(lo, lshift(1, bit)) ~= 0 or bit >= 32 and band(hi, lshift(1, bit - 32)) ~= 0
        if set then
            local slot = cat[bit + 1]
            if not has(rec, at, slot[1]) then
                self:mark(item, string.format("%sfield %d (%d bytes at offset %d) is beyond the record's %d bytes",
                                              prefix, bit, slot[1], at, rec.size))
                return false, at
            end
            add_value(item, rec, at, bit, slot, prefix)
            at = at + slot[1]
        end
    end
    return true, at
end

-- The records of an entry list, numbered from 1; when may_continue, a last
-- record cut by the end of the bytes continues in the next segment.  The
-- number of whole records.
function Msg:records(tree, w, kind, gen6, may_continue)
    local count, off = 0, 0
    local head = record_head(gen6)
    while off < w.size do
        local n = count + 1
        if not has(w, off, 4) then
            if may_continue then
                self:note(tree, string.format("entry %d: starts here and continues in the next segment", n))
            else
                self:mark(tree, string.format("entry %d: %d bytes, too few for a size word", n, w.size - off))
            end
            return count
        end
        local size = u(w, off, 4)
        if size < head then
            self:mark(tree:add(pf.bytes, range(w, off, w.size - off)),
                      string.format("entry %d at offset %d: entry_size %d is less than the %d-byte record head",
                                    n, off, size, head))
            return count
        end
        local whole = has(w, off, size)
        local rec = part(w, off, size)
        local item = tree:add(pf.entry, range(w, off, rec.size))
        item:add(pf.entry_size, range(rec, 0, 4))
        local lo, hi, alo, ahi = 0, 0, 0, 0
        if has(rec, 0, 12) then
            lo, hi = le32(rec, 4), le32(rec, 8)
            item:add_le(pf.field_mask, range(rec, 4, 8))
        end
        if gen6 and has(rec, 0, 20) then
            alo, ahi = le32(rec, 12), le32(rec, 16)
            item:add_le(pf.additional_mask, range(rec, 12, 8))
        end
        local title = string.format("entry %d: %d bytes, field_mask 0x%08x%08x", n, size, hi, lo)
        if gen6 then title = title .. string.format(", additional_mask 0x%08x%08x", ahi, alo) end
        item:set_text(title)
        if not whole then
            if may_continue then
                self:note(item, string.format("%d of its bytes here, the rest in the next segment", rec.size))
            else
                self:mark(item, string.format("truncated: %d of its %d bytes are in the message", rec.size, size))
            end
        end
        if not has(rec, 0, head) then return count end
        local want = needed(kind, gen6, lo, hi, alo, ahi)
        if want ~= size then
            self:mark(item, string.format("inconsistent: the masks call for %d bytes, entry_size says %d",
                                          want, size))
        end
        local ok, at = self:record_fields(item, rec, head, lo, hi, CATALOGUES[kind], "")
        if ok and gen6 then
            if kind == 0 then
                self:record_fields(item, rec, at, alo, ahi, CATALOGUES.additional, "additional ")
            elseif alo ~= 0 or ahi ~= 0 then
                self:note(item, "additional fields take no room in a kind-1 record")
            end
        end
        if not whole then return count end
        count = count + 1
        off = off + size
    end
    return count
end

-- The region kinds of the preference, by "node:instance:region".
local region_kinds_text, region_kinds = nil, {}
local function region_kind(node, instance, region)
    local text = proto.prefs.region_kinds
    if text ~= region_kinds_text then
        region_kinds_text, region_kinds = text, {}
        for item in string.gmatch(text, "[^,%s]+") do
            local n, i, r, k = string.match(item, "^([^:]+):([^:]+):([^=]+)=([01])$")
            n, i, r = tonumber(n), tonumber(i), tonumber(r)
            if n and i and r then region_kinds[n .. ":" .. i .. ":" .. r] = tonumber(k) end
        end
    end
    return region_kinds[node .. ":" .. instance .. ":" .. region]
end

-- The kind of a request's entries: the preference's, the region's as the
-- preference names it, or inferred.
local function choose_kind(w, gen6, node, instance, region)
    local given = proto.prefs.entry_kind
    if given == 0 or given == 1 then return given, "given" end
    local known = region_kind(node, instance, region)
    if known then
        return known, string.format("of region %d on node 0x%x instance %d", region, node, instance)
    end
    local fit0, fit1 = sizes_fit(w, gen6)
    if fit0 and fit1 then return 0, "not known; the sizes fit both kinds, read as kind 0" end
    if fit1 then return 1, "not known; the sizes fit kind 1 only" end
    if fit0 then return 0, "not known; the sizes fit kind 0 only" end
    return 0, "not known; the sizes fit neither kind, read as kind 0"
end

function Msg:check_count(tree, list, count_name, count, found, complete, dropped)
    if not complete then return end
    if dropped and count == 0 then
        self:note(tree, string.format("%s: %d records (the count is sent as 0 with flags bit 4)", list, found))
        return
    end
    if found ~= count then
        self:mark(tree, string.format("inconsistent: %s says %d %s, the message holds %d", count_name,
                                      count, list, found))
    end
end

function Msg:list(tree, w, title, kind, gen6, may_continue)
    local sub = w.tvb and tree:add(pf.list, w.tvb()) or tree:add(pf.list)
    sub:set_text(title)
    return self:records(sub, w, kind, gen6, may_continue)
end

-- An entry request: a header, then one or two lists of records, in one
-- message or in segments (plan as in the decoder).
function Msg:entry_request(tree, w, plan)
    local v, whole_header = self:fields(tree, w, 0, plan.header)
    if not whole_header then return end
    local hlen = layout_size(plan.header)
    local slice = part(w, hlen)
    local at, first_seg, final_seg, whole = 0, true, true, slice.size
    if plan.segmented then
        local seg, total = v.segment_num, v.total_size
        final_seg = v.final_seg ~= 0
        if v.final_seg > 1 then self:mark(tree, "final_seg should be 0 or 1") end
        if seg == 0 then
            self:mark(tree, "inconsistent: segment_num 0 (segments count from 1)")
            return
        end
        first_seg = seg == 1
        at = (seg - 1) * SEG_MAX
        if total == 0 and first_seg and final_seg and plan.whole_when_total_zero then
            self:note(tree, "total_size 0: the whole request in one message (the high-priority form)")
        else
            if total < hlen then
                self:mark(tree, string.format("inconsistent: total_size %d is less than the %d-byte header",
                                              total, hlen))
                return
            end
            whole = total - hlen
            if slice.size > SEG_MAX then
                self:mark(tree, string.format("too long: %d entry bytes in one segment, at most %d",
                                              slice.size, SEG_MAX))
            end
            local e = at + slice.size
            local bad
            if final_seg then bad = e ~= whole else bad = slice.size ~= SEG_MAX or e >= whole end
            if bad then
                self:mark(tree, string.format("inconsistent: segment %d carries entry bytes %d to %d, the "
                    .. "request's %d entry bytes %s", seg, at, e, whole,
                    final_seg and "end elsewhere" or "do not leave room for a later segment"))
            end
            if not first_seg or not final_seg then
                self:note(tree, string.format("entry bytes %d to %d of %d (segment %d%s)", at, e, whole, seg,
                                              final_seg and ", the last" or ""))
            end
        end
        local joined = self.joined
        if joined and joined.mode == "held" and not final_seg then
            self:note(tree, "its entries are read with the request's last segment")
            if joined.last then tree:add(pf.joined_in, joined.last):set_generated() end
            return
        end
        if joined and joined.mode == "last" and final_seg and not first_seg then
            slice = wire(joined.whole:tvb("Joined request"))
            self:note(tree, string.format("the whole request, joined from %d segments: %d entry bytes",
                                          joined.segments, slice.size))
            tree:add(pf.joined_segments, joined.segments):set_generated()
            tree:add(pf.joined_from, joined.first):set_generated()
            if slice.size ~= whole then
                self:mark(tree, string.format("inconsistent: the joined segments bring %d entry bytes, "
                    .. "total_size calls for %d", slice.size, whole))
            end
            first_seg = true
        end
    end
    if not first_seg then
        self:note(tree, "records are not decoded here: a later segment may begin inside one")
        return
    end
    local kind, how = choose_kind(slice, plan.gen6, self.node, v.tcam_instance or 0, v[plan.region] or 0)
    tree:add(pf.kind, kind):set_text(string.format("entry kind %d (%s)", kind, how)):set_generated()
    local complete = final_seg
    if plan.second_count == nil then
        local n = self:list(tree, slice, plan.first_list .. ":", kind, plan.gen6, not final_seg)
        self.entries = n
        self:check_count(tree, plan.first_list, plan.count, v[plan.count], n, complete,
                         plan.count_dropped_by_flag4 and band(v.flags, 4) ~= 0)
        return
    end
    local split = v[plan.split]
    if split > whole then
        self:mark(tree, string.format("inconsistent: %s %d is beyond the %d entry bytes", plan.split,
                                      split, whole))
        return
    end
    local one = part(slice, 0, split)
    local one_cut = one.size < split
    local n1 = self:list(tree, one, string.format("%s (bytes 0 to %d):", plan.first_list, split), kind,
                         plan.gen6, one_cut)
    self.entries = n1
    self:check_count(tree, plan.first_list, plan.count, v[plan.count], n1, not one_cut, false)
    if one_cut then return end
    local two = part(slice, split)
    local n2 = self:list(tree, two, string.format("%s (bytes %d to %d):", plan.second_list, split, whole),
                         kind, plan.gen6, not final_seg)
    self.entries = n1 + n2
    self:check_count(tree, plan.second_list, plan.second_count, v[plan.second_count], n2, complete, false)
end

local function plan(t)
    t.count = t.count or "num_entries"
    t.first_list = t.first_list or "entries"
    t.region = t.region or "region_id"
    return t
end

local kEntryPlans = {
    [710] = plan { header = LAYOUTS.program_at_location },
    [709] = plan { header = LAYOUTS.update_matching },
    [715] = plan { header = LAYOUTS.move_matching, region = "src_region_id" },
    [713] = plan { header = LAYOUTS.update_match_program, segmented = true,
                   count = "num_del_match_entries", second_count = "num_prog_entries",
                   split = "prog_offset", first_list = "entries to match and delete",
                   second_list = "entries to program" },
    [704] = plan { header = LAYOUTS.search_overwrite, segmented = true,
                   count = "num_search_entries", second_count = "num_overwrite_entries",
                   split = "overwrite_offset", first_list = "search entries",
                   second_list = "overwrite entries" },
}

function Msg:program(tree, w)
    local gen6 = has(w, 18, 4) and band(u(w, 18, 4), GEN6_FLAG) ~= 0
    local p = plan { header = gen6 and LAYOUTS.program_gen6 or LAYOUTS.program, segmented = true,
                     gen6 = gen6, whole_when_total_zero = not gen6 }
    self:note(tree, string.format("%s header (%d bytes)", gen6 and "gen-6 program" or "program",
                                  layout_size(p.header)))
    self:entry_request(tree, w, p)
end

function Msg:delete(tree, w)
    local fl = has(w, 6, 4) and u(w, 6, 4) or 0
    -- The at-location form repeats the sequence number at 26 and carries
    -- count 1 and VSAN 4097 where the plain header has count and VSAN.
    local at_location = w.size >= 44 and u(w, 10, 4) == 1 and u(w, 18, 4) == 4097
                        and u(w, 0, 4) == u(w, 26, 4)
    local gen6 = not at_location and band(fl, GEN6_FLAG) ~= 0
    local p = plan { header = at_location and LAYOUTS.delete_at_location
                              or gen6 and LAYOUTS.delete_gen6 or LAYOUTS.delete,
                     gen6 = gen6, count_dropped_by_flag4 = not at_location }
    self:note(tree, string.format("%s header (%d bytes)",
                                  at_location and "delete-at-location" or gen6 and "gen-6 delete" or "delete",
                                  layout_size(p.header)))
    if not at_location then return self:entry_request(tree, w, p) end
    local v, ok = self:fields(tree, w, 0, p.header)
    if not ok then return end
    if v["direction"] ~= v["direction (again)"] or v["if_index"] ~= v["if_index (again)"]
       or v["flags"] ~= v["flags (again)"] then
        self:mark(tree, "inconsistent: the location part does not repeat the header's fields")
    end
    local rest = part(w, layout_size(p.header))
    local kind, how = choose_kind(rest, false, self.node, v.tcam_instance or 0, v.region_id or 0)
    tree:add(pf.kind, kind):set_text(string.format("entry kind %d (%s)", kind, how)):set_generated()
    self.entries = self:list(tree, rest, "entries:", kind, false, false)
end

---------------------------------------------------------------- flat requests

function Msg:flat(tree, w, layout)
    local _, ok = self:fields(tree, w, 0, layout)
    if ok then self:extra(tree, w, layout_size(layout), "request") end
end

function Msg:init(tree, w)
    local v, ok = self:fields(tree, w, 0, LAYOUTS.init)
    if not ok then return end
    if v.tcam_instance > 1 then
        self:mark(tree, string.format("instance %d is not 0 or 1", v.tcam_instance))
    end
    local want = 6 + 73 * v.records
    if w.size > 6 then tree:add(pf.init_records, range(w, 6, math.min(w.size, want) - 6)) end
    if w.size < want then
        self:mark(tree, string.format("short: %d records need %d bytes, the message has %d", v.records,
                                      want, w.size))
    end
    self:extra(tree, w, want, "records")
end

function Msg:adjacency_update(tree, w)
    local v, ok = self:fields(tree, w, 0, LAYOUTS.adjacency_update)
    if not ok then return end
    local off = layout_size(LAYOUTS.adjacency_update)
    for i = 1, v.num_if_indexes do
        if not has(w, off, 4) then
            self:mark(tree, string.format("short: interface %d of %d is beyond the message", i,
                                          v.num_if_indexes))
            return
        end
        tree:add(pf.listed_if_index, range(w, off, 4))
        off = off + 4
    end
    local _, whole = self:fields(tree, w, off, LAYOUTS.adjacency_update_tail)
    if whole then self:extra(tree, w, off + 4, "request") end
end

-- The set bits of a VSAN bitmap as ranges (VSAN v is bit 0x80 >> v % 8 of
-- byte v / 8).
local function vsan_ranges(w, off, len)
    local function set(x) return band(u(w, off + math.floor(x / 8), 1), rshift(0x80, x % 8)) ~= 0 end
    local out, v, n = {}, 0, len * 8
    while v < n do
        if not set(v) then
            v = v + 1
        else
            local e = v
            while e + 1 < n and set(e + 1) do e = e + 1 end
            out[#out + 1] = e == v and tostring(v) or (v .. "-" .. e)
            v = e + 1
        end
    end
    return #out > 0 and table.concat(out, ",") or "none"
end

function Msg:adjacency_drops(tree, w)
    local v, ok = self:fields(tree, w, 0, LAYOUTS.adjacency_drops)
    if not ok then return end
    local kMap, kMapLen = 16, 512
    if not has(w, kMap, kMapLen) then
        self:mark(tree, string.format("short: the VSAN bitmap at offset 16 needs 512 bytes, the message has %d",
                                      w.size))
        return
    end
    local item = tree:add(pf.vsan_bitmap, range(w, kMap, kMapLen))
    if v.one_vsan_only ~= 0 then
        self:note(tree, "one VSAN: " .. v["vsan or bitmap length"])
        if not all_zero(w, kMap, kMapLen) then
            self:mark(item, "the VSAN bitmap of a one-VSAN request is not zero")
        end
    else
        if v["vsan or bitmap length"] ~= kMapLen then self:mark(item, "the bitmap length should be 512") end
        tree:add(pf.vsans, range(w, kMap, kMapLen), vsan_ranges(w, kMap, kMapLen))
    end
    local _, whole = self:fields(tree, w, kMap + kMapLen, LAYOUTS.adjacency_drops_tail)
    if whole then self:extra(tree, w, kMap + kMapLen + 8, "request") end
end

local kFlat = {
    [708] = LAYOUTS.flip_share, [1343] = LAYOUTS.redirect_drops, [714] = LAYOUTS.flip,
    [217] = LAYOUTS.flip, [1333] = LAYOUTS.fcoe_interface, [1342] = LAYOUTS.fcoe_forwarding_base,
    [1340] = LAYOUTS.interop4, [706] = LAYOUTS.dump, [1341] = LAYOUTS.sloc,
    [707] = LAYOUTS.print_shadow, [1324] = LAYOUTS.download, [718] = LAYOUTS.usage,
}

function Msg:request(tree, w, opcode)
    if opcode == 700 then return self:init(tree, w) end
    if opcode == 701 then return self:program(tree, w) end
    if opcode == 703 then return self:delete(tree, w) end
    if kEntryPlans[opcode] then return self:entry_request(tree, w, kEntryPlans[opcode]) end
    if opcode == 716 then return self:adjacency_update(tree, w) end
    if opcode == 717 then return self:adjacency_drops(tree, w) end
    if kFlat[opcode] then return self:flat(tree, w, kFlat[opcode]) end
    if w.size > 0 then tree:add(pf.bytes, range(w, 0, w.size)) end
end

---------------------------------------------------------------- replies

local function status_text(st)
    local named = STATUS_NAMES[st]
    if named then return string.format("0x%x (%s)", st, named) end
    local family = band(st, 0xfffff000)
    if family == 0x804e0000 then
        return string.format("0x%x (ACL_TCAM_ERR_SYS, error number %d)", st, band(st, 0xfff))
    end
    if family == 0x80270000 then
        return string.format("0x%x (ACL_TCAM_ERR_DOWNLOAD, error number %d)", st, band(st, 0xfff))
    end
    local name = proto.prefs.emulator_status_names and EMULATOR_STATUS_NAMES[st]
    if name then return string.format("0x%x (linecard status 0x%x: %s)", st, st, name) end
    return string.format("0x%x (linecard status 0x%x)", st, st)
end

function Msg:tlvs(tree, w, at)
    -- The platform's TLV array: a reserved u16, the item count (u16), then
    -- items of u16 type, u16 length and the value.
    if not has(w, at + 2, 2) then
        self:mark(tree, string.format("short: the TLV array at offset %d has no room for its count", at))
        return
    end
    local count = u(w, at + 2, 2)
    local sub = tree:add(pf.tlv_count, range(w, at + 2, 2))
    sub:set_text(string.format("TLV array at offset %d: %d items", at, count))
    local off = at + 4
    for i = 1, count do
        if not has(w, off, 4) then
            self:mark(sub, string.format("short: TLV %d of %d has no room for its type and length", i, count))
            return
        end
        local type, len = u(w, off, 2), u(w, off + 2, 2)
        if not has(w, off + 4, len) then
            self:mark(sub, string.format("truncated: TLV %d (type %d) says %d value bytes, %d remain", i,
                                         type, len, w.size - off - 4))
            return
        end
        local item = sub:add(pf.tlv_type, range(w, off, 2))
        item:add(pf.tlv_length, range(w, off + 2, 2))
        if len >= 4 then
            item:add(pf.tlv_word, range(w, off + 4, 4))
            item:set_text(string.format("TLV type %d, %d bytes, first word 0x%08x (%d)", type, len,
                                        u(w, off + 4, 4), u(w, off + 4, 4)))
        else
            item:set_text(string.format("TLV type %d, %d bytes (no value word)", type, len))
        end
        off = off + 4 + len
    end
    self:extra(sub, w, off, "TLV array")
end

function Msg:reply(tree, w, opcode)
    local req = REQUESTS[opcode]
    if req == nil or req.reply == nil then
        self:note(tree, "the library reads no reply to this request")
        if w.size > 0 then tree:add(pf.bytes, range(w, 0, w.size)) end
        return
    end
    local kind = req.reply
    local layout = LAYOUTS[kind.layout]
    local v, whole = self:fields(tree, w, 0, layout)
    if v.status ~= nil then
        self.status = v.status
        self:note(tree, "status means: " .. status_text(v.status))
    end
    if not whole then return end
    local fixed = layout_size(layout)
    if kind.tail == "unread" then
        if w.size > fixed then
            tree:add(pf.unread, range(w, fixed, w.size - fixed)):set_text(
                string.format("%d more bytes, not read by the library", w.size - fixed))
        end
    elseif kind.tail == "tlvs" then
        if w.size > kind.tlv_beyond then
            self:tlvs(tree, w, kind.tlv_beyond - 4)
        elseif w.size > fixed then
            self:note(tree, string.format("%d more bytes, too few for a TLV array", w.size - fixed))
        end
    elseif kind.tail == "data" then
        local item = w.size > fixed and tree:add(pf.data, range(w, fixed, w.size - fixed)) or tree:add(pf.data)
        item:set_text(string.format("dumped data: %d bytes", w.size - fixed))
        -- The region's records back to back, as the requests carried them.
        local data = part(w, fixed)
        if data.size == 0 then
            self.entries = 0
        else
            local gen6, kind_of, how = false, 0, "given"
            local given = proto.prefs.entry_kind
            if given == 0 or given == 1 then
                kind_of = given
            else
                local fit0, fit1 = sizes_fit(data, false)
                if not fit0 and not fit1 then
                    local g0, g1 = sizes_fit(data, true)
                    if g0 or g1 then fit0, fit1, gen6 = g0, g1, true end
                end
                kind_of = (not fit0 and fit1) and 1 or 0
                how = (fit0 and fit1) and "not known; the sizes fit both kinds, read as kind 0"
                      or fit1 and "not known; the sizes fit kind 1 only"
                      or fit0 and "not known; the sizes fit kind 0 only"
                      or "not known; the sizes fit neither kind, read as kind 0"
            end
            tree:add(pf.kind, kind_of):set_text(string.format("entry kind %d (%s)%s", kind_of, how,
                                                              gen6 and ", gen-6 records" or "")):set_generated()
            self.entries = self:list(tree, data, "entries:", kind_of, gen6, false)
        end
    else -- text
        local n = 0
        while fixed + n < w.size and u(w, fixed + n, 1) ~= 0 do n = n + 1 end
        local item
        if n > 0 then
            item = tree:add(pf.text, range(w, fixed, n))
        else
            item = tree:add(pf.text, "")
        end
        item:set_text(string.format("text (%d bytes)", n))
        if fixed + n == w.size then self:mark(item, "the text has no ending NUL byte") end
    end
end

---------------------------------------------------------------- segments

-- Segmented requests being joined (key: node, opcode, sequence number), and
-- what was found for each frame on the first pass, for later passes.
local joining, by_frame = {}, {}

function proto.init()
    joining, by_frame = {}, {}
end

local kSegmented = { [701] = true, [713] = LAYOUTS.update_match_program, [704] = LAYOUTS.search_overwrite }

-- The segment words of a segmented request's header, or nil.
local function segment_head(w, opcode)
    local layout = kSegmented[opcode]
    if layout == nil then return nil end
    if opcode == 701 then
        if not has(w, 18, 4) then return nil end
        layout = band(u(w, 18, 4), GEN6_FLAG) ~= 0 and LAYOUTS.program_gen6 or LAYOUTS.program
    end
    local hlen = layout_size(layout)
    if not has(w, 0, hlen) then return nil end
    return { header = hlen, seq = u(w, 0, 4), segment = u(w, 4, 4), total = u(w, 8, 4),
             final = u(w, 12, 4) ~= 0 }
end

-- On the first pass: how this frame's entries are to be read.
local function join(w, frame, node, opcode)
    local h = segment_head(w, opcode)
    if h == nil or h.segment == 0 or (h.segment == 1 and h.final) then return { mode = "alone" } end
    local slice = w.size - h.header
    local key = node .. ":" .. opcode .. ":" .. h.seq
    local j = joining[key]
    if h.segment == 1 then
        local result = { mode = "alone" }
        if j then result.replaced = j.first end
        joining[key] = nil
        if h.total >= h.header and slice == SEG_MAX and slice < h.total - h.header then
            joining[key] = { first = frame, segments = 1, total = h.total, header = h.header,
                             whole = h.total - h.header, bytes = w.tvb:bytes(h.header, slice),
                             frames = { frame } }
            result.mode = "held"
        end
        return result
    end
    if j == nil then
        return { mode = "alone", mark = "no earlier segment of this request was seen: its entries cannot be read" }
    end
    local have = j.bytes:len()
    local e = have + slice
    local why
    if h.segment ~= j.segments + 1 then
        why = string.format("segment %d was expected", j.segments + 1)
    elseif h.total ~= j.total then
        why = string.format("its total_size %d is not the first segment's %d", h.total, j.total)
    elseif h.header ~= j.header then
        why = string.format("its header is %d bytes, the first segment's %d", h.header, j.header)
    elseif (h.final and e ~= j.whole) or (not h.final and (slice ~= SEG_MAX or e >= j.whole)) then
        why = string.format("its entry bytes %d to %d do not fit the request's %d", have, e, j.whole)
    end
    if why then
        joining[key] = nil
        return { mode = "alone", mark = string.format(
            "segment %d does not continue the request begun in frame %d (%s): that request is given up",
            h.segment, j.first, why) }
    end
    if slice > 0 then j.bytes:append(w.tvb:bytes(h.header, slice)) end
    j.segments = h.segment
    j.frames[#j.frames + 1] = frame
    if not h.final then return { mode = "held" } end
    joining[key] = nil
    for _, f in ipairs(j.frames) do
        if by_frame[f] then by_frame[f].last = frame end
    end
    return { mode = "last", whole = j.bytes, segments = h.segment, first = j.first }
end

---------------------------------------------------------------- dissector

local kHeaderLen = 24

local interface_name = Field.new("frame.interface_name")

function proto.dissector(tvb, pinfo, tree)
    pinfo.cols.protocol = "ACL_TCAM"
    local top = tree:add(proto, tvb())
    local capture = wire(tvb)
    if capture.size < kHeaderLen then
        top:add_proto_expert_info(ex.malformed, string.format(
            "record of %d bytes is shorter than the %d-byte pseudo-header", capture.size, kHeaderLen))
        return
    end
    top:add(pf.version, tvb(0, 1))
    top:add(pf.direction, tvb(1, 1))
    local fl = top:add(pf.flags, tvb(2, 2))
    fl:add(pf.no_payload, tvb(2, 2))
    fl:add(pf.refused, tvb(2, 2))
    top:add(pf.node, tvb(4, 4))
    top:add(pf.sap, tvb(8, 4))
    top:add(pf.opcode, tvb(12, 4))
    top:add(pf.token, tvb(16, 4))
    top:add(pf.segment, tvb(20, 4))
    local version, dir, flags = tvb(0, 1):uint(), tvb(1, 1):uint(), tvb(2, 2):uint()
    local node, sap, opcode = tvb(4, 4):uint(), tvb(8, 4):uint(), tvb(12, 4):uint()
    if version ~= 1 then
        top:add_proto_expert_info(ex.malformed, string.format("pseudo-header version %d (expected 1)", version))
        return
    end
    if dir > 1 then
        top:add_proto_expert_info(ex.malformed, string.format("direction %d (expected 0 or 1)", dir))
        return
    end
    if tvb:reported_len() > tvb:len() then
        top:add_proto_expert_info(ex.cut, string.format("the capture keeps %d of the packet's %d bytes",
                                                        tvb:len(), tvb:reported_len()))
    end
    local name = opcode_names[opcode] or "unknown request"
    local reply = dir == 1
    local w = wire(capture.size > kHeaderLen and tvb(kHeaderLen):tvb() or nil)
    local cut = tvb:reported_len() > tvb:len()
    local msg = setmetatable({ malformed = false, cut = cut, node = node }, Msg)
    local body = w.tvb and top:add(proto, w.tvb()) or top:add(proto)
    if reply and band(flags, 1) ~= 0 then
        body:set_text(string.format("reply to %s (opcode %d, 0x%x), no payload", name, opcode, opcode))
        msg:mark(body, "a reply without payload: the library's decoder reports "
                 .. status_text(0x404e000e))
    else
        body:set_text(string.format("%s %s (opcode %d, 0x%x), %d bytes", reply and "reply to" or "request",
                                    name, opcode, opcode, w.size))
        if reply then
            msg:reply(body, w, opcode)
        else
            local joined = by_frame[pinfo.number]
            if not pinfo.visited and joined == nil then
                joined = join(w, pinfo.number, node, opcode)
                by_frame[pinfo.number] = joined
            end
            msg.joined = joined
            msg:request(body, w, opcode)
            if joined and joined.mark then msg:mark(body, joined.mark) end
            if joined and joined.replaced then
                body:add_proto_expert_info(ex.segment, string.format(
                    "the request begun in frame %d with the same node, opcode and sequence number never completed",
                    joined.replaced))
            end
        end
    end
    if msg.entries ~= nil then body:add(pf.entries, msg.entries):set_generated() end
    local info = string.format("%s %s, node 0x%x sap %d", reply and "reply to" or "request", name, node, sap)
    if msg.status ~= nil then info = info .. string.format(", status 0x%x", msg.status) end
    if msg.entries ~= nil then info = info .. string.format(", %d entries", msg.entries) end
    if band(flags, 2) ~= 0 then info = info .. " [refused]" end
    if msg.malformed then info = info .. " [malformed]" end
    if cut then info = info .. " [cut]" end
    pinfo.cols.info = info
    -- The request goes from its sender (a daemon's client, where the capture
    -- names it) to the node and SAP; the reply back.
    local sender = "caller"
    local iface = interface_name()
    if iface ~= nil then sender = tostring(iface) end
    local at = string.format("node 0x%x sap %d", node, sap)
    pinfo.cols.src = reply and at or sender
    pinfo.cols.dst = reply and sender or at
end

DissectorTable.get("wtap_encap"):add(wtap_encaps.USER0, proto)
