// Records numbered by their slot: the salesperson, department, tax, buyer's department and
// statement message programs address a record by its record number, from 1 to the file's
// capacity (field 3 of its header record). This is their shared number entry: a typed number,
// or an empty entry that steps to the next active record after the last one shown; the range
// check against the capacity; the lock of the record for the actions that change it; the write
// of a record into its own slot, which counts a slot that was free in the file header; and its
// deletion.
#pragma once

#include <cstdint>
#include <span>

#include "maintenance/maintenance.h"

namespace kv {

constexpr int16_t PLACE_NUMBERED_RECORDS = 125;

// What an action asks of the number entry.
enum class NumberUse {
    add,     // a typed number of a free slot, locked; the record buffer cleared
    change,  // an active record, locked and read
    remove,  // an active record, locked and read
    view,    // an active record, read without a lock
    open,    // any record, locked and read; a free slot is first written as an empty record
};

// What a program tells the number entry about its file and screen, fixed for its run.
struct NumberedFile {
    int number_group = 0;             // variable 1: the number, a 64-bit floating value
    const int16_t* data_file = nullptr;
    int16_t missing_message = 0;      // Change, Delete, View: no record with that number
    int16_t taken_message = 0;        // Add: the slot is in use
    std::span<const int> shown_groups = {};       // shown once a record is read
    std::span<const int> blanked_past_last = {};  // blanked when stepping passes the capacity
};

struct NumberedRecords {
    NumberedFile file;  // the program's, from start_numbered_records on
    // Kept by the number entry.
    int32_t capacity = 0;  // the highest number
    double number = 0;     // bound to variable 1 of the number group
    int32_t last_shown = 0;  // where an empty entry steps on from
    int32_t record = 0;      // the record selected last
};

// Takes the program's file, reads the capacity from the data file's header record and binds
// the number variable; 0 or the result of the failed read.
int16_t start_numbered_records(NumberedRecords& records, const NumberedFile& file);

// Asks for a number until one suits the use: 0 with the record selected (locked unless
// viewed; read and its groups shown unless added), 45 when the user backed out, another value
// when entering failed. A number outside 0 to the capacity gives message 62, as does 0 in Add.
int16_t select_numbered_record(NumberedRecords& records, NumberUse use);

// Releases the lock of the record selected last.
void release_numbered_record(const NumberedRecords& records);

// Deletes the locked record selected last (operation 'D'), which releases it; a failed deletion
// releases it here. 0 or the failure.
int16_t delete_numbered_record(const NumberedRecords& records);
// The same once the write is confirmed (sure mode); an N releases the record undeleted.
void delete_numbered_record_when_sure(const NumberedRecords& records, const SureMode& sure);

// Writes the record buffer into slot `record` (operation 'P'). When the slot was free the file
// header counts it from then on, under the lock of record 0, as an add would. 0 or the
// failure, shown.
int16_t write_numbered_record(int32_t record, int16_t handle);

}  // namespace kv
