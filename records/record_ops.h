// Record operations: the one call by which programs read, add, rewrite and delete the records of
// their data files. `record_op` moves a whole record between the file and the file's record
// buffer, keeps the file header (next-free hint, live count, highest used) in step when records
// come and go, and keeps every index file of the data file in step with the records.
//
// Record types: 1 is the header record (record 0, whose first 16 bytes are the file header),
// 2 the data record (records 1 to the capacity). Both are layouts of the same record buffer,
// which starts at the location of the record type's first field descriptor.
//
// Index key of a record: the data fields named by the index file's dictionary (record type 1 of
// the index file), in order and in stored form, then the record number as a big-endian 32-bit
// number.
#pragma once

#include <cstdint>

#include "records/record_file.h"

namespace kv {

enum : char {
    OP_ADD = 'A',           // write the buffer into a free slot; insert its keys
    OP_DELETE = 'D',        // free the record's slot; delete its keys
    OP_GET = 'G',           // read the record, waiting while another process holds it locked
    OP_GET_NOWAIT = 'g',    // read the record; 6 at once when it is locked
    OP_PUT = 'P',           // rewrite the record; replace the keys whose fields changed
    OP_PUT_ALL_KEYS = 'p',  // rewrite the record; insert its key into every open index
};

enum : int16_t {
    RECORD_HEADER = 1,
    RECORD_DATA = 2,
};

// Index slot argument of `update_keys` for every "P" and "S" index of the file.
constexpr int16_t ALL_INDEXES = -1;
enum : int16_t {
    KEYS_DELETE = 0,
    KEYS_INSERT = 1,
};

constexpr int INDEX_SLOTS = 7;

// Place numbers of the messages shown here.
constexpr int16_t PLACE_RECORD_OP = 58;
constexpr int16_t PLACE_BUILD_KEY = 53;

// Reads, adds, rewrites or deletes one record of the file open on `handle`. "A" stores the
// number of the slot it used in `record_number`. Any other letter does nothing and returns 0.
int16_t record_op(int16_t record_type, int32_t* record_number, int16_t handle, char op);

// Whether record `record` of the open data file whose index slots name the index open on
// `index_handle` holds the key fields of `key`, an entry of that index. An entry of a freed slot,
// or of a record whose key changed without the entry, does not; an entry that cannot be held
// against a record (no such data file open, the record locked by another console while it
// changes, a read failing) is taken as it is.
bool record_holds_key(const uint8_t* key, int32_t record, int16_t index_handle);

// Reads ahead record `record` of the data file whose index slots name the index open on
// `index_handle` (svc_read_ahead), for a walk that reads it next.
void read_ahead_record(int32_t record, int16_t index_handle);

// Inserts (mode 1) or deletes (mode 0) the keys of record `record_number` in index slot `slot`
// (0..6) or, for -1, in every "P" and "S" index. A negative record number builds the old keys
// from the saved copies. A failing index does not stop the others; 0 or the first failure.
int16_t update_keys(int32_t record_number, int16_t data_handle, int16_t slot, int16_t mode);

// Builds the key of record |record_number| for the index open on `index_handle` into `key`
// (INDEX_KEY_MAX bytes of room) and its length into `key_length`; a negative record number takes
// the saved copies of the secondary key fields. 0, or 35 after message 35 at place 53 when the
// dictionary lacks a key field or the key would be longer than INDEX_KEY_MAX.
int16_t build_key(uint8_t* key, int32_t record_number, int16_t data_handle, int16_t index_handle,
                  int16_t* key_length);

// A free record number at or after the header's next-free hint (wrapping once to 1), locked;
// or the negated failure after its message (-31 when there is none).
int32_t find_free_slot(const FileHeader* header, int16_t handle);

// Locks the record, repeating while another process holds it; the result of the last request.
int16_t lock_record_waiting(int32_t record, int16_t handle);
// Locks record 0 the same way.
int16_t lock_file_header(int16_t handle);
// Reads the file header under the lock of record 0 and lets the lock go: another console holds
// it while it adds or deletes a record, and the read waits for that instead of being refused.
// 0 or the failure after its message.
int16_t read_file_header_waiting(FileHeader* header, int16_t handle);

// Writes the header's four numbers as record 0 (16 bytes) and unlocks record 0 in any case.
// 0, or the write failure after its message.
int16_t write_file_header(const FileHeader* header, int16_t handle);

// Shows message `code` at place 58 naming the file, unless a message is pending; returns `code`.
int16_t report_record_error(int16_t code, int16_t handle);

// The key work of a rewrite of record type 2: in each open index file where one of the
// record's key fields changed (every one with `all_keys`), inserts (mode 1) or deletes (mode 0)
// the record's key, the new one for a positive record number, the old one (from the saved
// copies) for a negative one; a key to delete that is not there is no failure. 0; 35 when a key
// field is missing from the dictionary; else the first failed index update, which the index
// routines have reported (the other indexes are still updated).
int16_t rewrite_keys(int32_t record_number, int16_t data_handle, bool all_keys, int16_t mode);

// Copies the current bytes of the record type's key fields into their saved copies and turns
// key state "Y" back into "N" (after a successful read or write of that record type).
void refresh_saved_keys(int16_t record_type, int16_t handle);

}  // namespace kv
