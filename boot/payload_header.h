// The payload's 13-byte LZMA-alone header: properties byte, dictionary size (unused) and the
// unpacked size, of which the low 32 bits are kept.
#pragma once

#include <cstdint>

enum class header_result {
  accepted,        // lc, lp and pb are set in lzma_decoder_state
  bad_properties,  // properties byte 225 or more; lc, lp and pb untouched
};

// Next payload byte, zero-extended; moves payload_cursor and payload_remaining together, with no
// bound test of its own (it serves the 13 header bytes only).
std::uint32_t payload_read_byte();

// Points payload_cursor/payload_remaining at the payload, reads the 13 header bytes, stores
// unpacked_size and, when the properties byte is below 225, splits it into lc, lp and pb.
// Afterwards the window describes exactly the range-coded stream behind the header.
header_result read_payload_header();
