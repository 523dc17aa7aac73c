/*
 * Turns per-program lists of 36-byte form records into one file of numbered records, and back
 * again. Writing checks the lists, sorts the programs by number, lays their blocks out one after
 * another while noting where each starts, and derives the directory from those notes. Reading
 * loads the whole file, walks the blocks from record 1 by the counts they carry, notes their
 * starts in the same kind of map and holds the stored directory against it. Record numbers and
 * vector positions match while reading, but differ by one while writing, where record 0 is not in
 * the vector.
 */
#include "files/screen_format_file.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "base/stored_numbers.h"
#include "files/record_reader.h"
#include "files/record_writer.h"
#include "records/record_file.h"

namespace kv {

namespace {

constexpr int PROGRAMS_PER_DIRECTORY = 8;
constexpr uint8_t FIRST_GROUP = 1;
constexpr uint8_t LAST_GROUP = 254;  // 255 marks the end of a loaded table
constexpr uint8_t LAST_KIND = FORM_LOOK_UP;
// The count is stored in 16 bits and includes the program's first record, so a program may have at
// most 65534 records of its own.
constexpr size_t MAX_COUNT = 0xFFFF;

// The kind is tested first because the bytes after the common ones mean different things for each
// kind.
bool is_variable_field(const FormRecord& record) {
    return record[STORED_KIND] == FORM_FIELD && record[FIELD_SOURCE] == 'V';
}

size_t variable_fields(const std::vector<FormRecord>& records) {
    return static_cast<size_t>(std::count_if(records.begin(), records.end(), is_variable_field));
}

// Repeats are refused because the directory has a single entry per program number; 256 flags cover
// every value of the byte.
bool programs_valid(const std::vector<ProgramForms>& programs) {
    std::vector<bool> seen(256, false);
    for (const ProgramForms& forms : programs) {
        if (seen[forms.program]) return false;
        seen[forms.program] = true;
        if (forms.records.size() + 1 > MAX_COUNT) return false;
        for (const FormRecord& record : forms.records) {
            // Group 0 is kept for the program's first record, so the records of a form may not use
            // it.
            if (record[STORED_GROUP] < FIRST_GROUP || record[STORED_GROUP] > LAST_GROUP) {
                return false;
            }
        }
    }
    return true;
}

// Group, kind and the continuation byte stay 0 from the initialisation, which is how read_program
// recognises the start of a block. The casts lose nothing once programs_valid has passed: 12
// records give a count of 13.
FormRecord first_record(const ProgramForms& forms) {
    FormRecord record{};
    record[STORED_PROGRAM] = forms.program;
    store_be16(&record[FORM_RECORD_COUNT], static_cast<uint16_t>(forms.records.size() + 1));
    store_be16(&record[FORM_VARIABLE_COUNT], static_cast<uint16_t>(variable_fields(forms.records)));
    return record;
}

// The directory records for programs 0 to the highest, from each program's first record number.
std::vector<FormRecord> directory_records(const std::map<uint8_t, uint32_t>& first_records) {
    std::vector<FormRecord> directory;
    if (first_records.empty()) return directory;
    // Blocks run up to the one with the highest program: for program 17, 17 / 8 + 1 = 3 blocks.
    const int blocks = first_records.rbegin()->first / PROGRAMS_PER_DIRECTORY + 1;
    for (int block = 0; block < blocks; ++block) {
        FormRecord record{};
        bool used = false;
        for (int entry = 0; entry < PROGRAMS_PER_DIRECTORY; ++entry) {
            auto found =
                first_records.find(static_cast<uint8_t>(block * PROGRAMS_PER_DIRECTORY + entry));
            if (found == first_records.end()) continue;
            // Program 17 is entry 1 of block 2, so its first record number goes to bytes 4 to 7 of
            // the third directory record.
            store_be32(&record[entry * 4], found->second);
            used = true;
        }
        // An all-zero record would count as in use, because directory_in_use looks for a byte
        // other than FFh; the six FFh bytes are what marks the slot free.
        if (!used) std::memset(record.data(), 0xFF, 6);
        directory.push_back(record);
    }
    return directory;
}

bool directory_in_use(const FormRecord& record) {
    return std::any_of(record.begin(), record.begin() + 6, [](uint8_t b) { return b != 0xFF; });
}

// Kinds in the order a group holds them; labels and lines mix.
int kind_class(uint8_t kind) {
    // Indexed by kind without a check, so callers must refuse kinds above LAST_KIND first. Kinds 1
    // and 2 share class 1, which lets them alternate.
    static constexpr int classes[] = {0, 1, 1, 2, 3, 4, 5};
    return classes[kind];
}

// Each group once, its header first, then its records in kind order (kinds already checked).
bool groups_in_order(const std::vector<FormRecord>& records) {
    std::vector<bool> seen(256, false);
    // No stored group equals -1, so the very first record must open a group with a header.
    int group = -1;
    int previous_class = 0;
    for (const FormRecord& record : records) {
        if (record[STORED_GROUP] != group) {
            group = record[STORED_GROUP];
            // A group that comes back after another one is refused even with a new header: 5, 7, 5
            // fails. Group numbers need not ascend.
            if (record[STORED_KIND] != FORM_HEADER || seen[static_cast<size_t>(group)]) {
                return false;
            }
            seen[static_cast<size_t>(group)] = true;
            previous_class = 0;
            continue;
        }
        const int current = kind_class(record[STORED_KIND]);
        // Class 0 here is a second header inside the group. Kinds 0, 1, 2, 1, 3 pass as classes 1,
        // 1, 1, 2 after the header; kinds 0, 3, 1 fail because class 1 follows class 2.
        if (current == 0 || current < previous_class) return false;
        previous_class = current;
    }
    return true;
}

// One program's block starting at its first record `first`; false when it breaks the layout.
bool read_program(const std::vector<FormRecord>& records, uint32_t first, uint32_t last,
                  ProgramForms* forms) {
    const FormRecord& head = records[first];
    if (head[STORED_CONTINUES] != 0 || head[STORED_GROUP] != 0 ||
        head[STORED_KIND] != FORM_HEADER) {
        return false;
    }
    const uint32_t count = load_be16(&head[FORM_RECORD_COUNT]);
    // Zero is tested first because count - 1 would wrap around. With first 5 and last 9 a count of
    // 5 just fits, and 6 would run into the directory.
    if (count == 0 || count - 1 > last - first) return false;
    forms->program = head[STORED_PROGRAM];
    forms->records.assign(records.begin() + first + 1, records.begin() + first + count);
    for (const FormRecord& record : forms->records) {
        if (record[STORED_PROGRAM] != forms->program) return false;
        if (record[STORED_GROUP] < FIRST_GROUP || record[STORED_GROUP] > LAST_GROUP) return false;
        // This must come before groups_in_order, which uses the kind as a table index.
        if (record[STORED_KIND] > LAST_KIND) return false;
    }
    // The stored variable count may be larger than the number of variable fields, but not smaller.
    return groups_in_order(forms->records) &&
           variable_fields(forms->records) <= load_be16(&head[FORM_VARIABLE_COUNT]);
}

// Every directory record in use must give each program's first record, and 0 for the others.
bool directory_agrees(const std::vector<FormRecord>& records, uint32_t format_records,
                      const std::map<uint8_t, uint32_t>& first_records) {
    for (size_t index = format_records + 1; index < records.size(); ++index) {
        const FormRecord& record = records[index];
        // A free slot gives no record numbers, so there is nothing to compare.
        if (!directory_in_use(record)) continue;
        const size_t block = index - format_records - 1;
        for (size_t entry = 0; entry < PROGRAMS_PER_DIRECTORY; ++entry) {
            const size_t program = block * PROGRAMS_PER_DIRECTORY + entry;
            // Directory records may reach past program 255; those entries must be 0, and casting
            // their numbers to a byte would wrongly look up program 0 onwards.
            auto found = program < 256 ? first_records.find(static_cast<uint8_t>(program))
                                       : first_records.end();
            const uint32_t expected = found == first_records.end() ? 0 : found->second;
            if (load_be32(&record[entry * 4]) != expected) return false;
        }
    }
    return true;
}

}  // namespace

int16_t write_screen_format_file(const std::string& path,
                                 const std::vector<ProgramForms>& programs) {
    // Checked before the file is opened, so refused input leaves an existing file untouched.
    if (!programs_valid(programs)) return SCREEN_FORMS_INVALID;
    // Sorting pointers leaves the caller's list in its own order and avoids copying the records.
    std::vector<const ProgramForms*> ordered;
    for (const ProgramForms& forms : programs) ordered.push_back(&forms);
    std::sort(ordered.begin(), ordered.end(),
              [](const ProgramForms* a, const ProgramForms* b) { return a->program < b->program; });

    std::vector<FormRecord> records;
    std::map<uint8_t, uint32_t> first_records;
    for (const ProgramForms* forms : ordered) {
        // The vector starts at file record 1, hence the + 1. If the lowest program has 4 records,
        // it starts at 1 and the next one at 6.
        first_records[forms->program] = static_cast<uint32_t>(records.size() + 1);
        records.push_back(first_record(*forms));
        // Taken by value, so the two bytes set here do not change the caller's records.
        for (FormRecord record : forms->records) {
            record[STORED_PROGRAM] = forms->program;
            record[STORED_CONTINUES] = 1;
            records.push_back(record);
        }
    }
    // Counted before the directory is written, so the header covers format records only; the
    // reader needs this number to find where the directory begins.
    const auto format_records = static_cast<int32_t>(records.size());
    const FileHeader header{format_records + 1, format_records, format_records, format_records};
    RecordWriter writer;
    begin_record_file(writer, path.c_str(), FORM_RECORD_BYTES, header);
    for (const FormRecord& record : records) write_record(writer, record.data());
    for (const FormRecord& record : directory_records(first_records)) {
        write_record(writer, record.data());
    }
    return end_record_file(writer);
}

int16_t read_screen_format_file(const std::string& path, std::vector<ProgramForms>* programs) {
    programs->clear();
    std::vector<FormRecord> records;
    if (int16_t status = read_form_records(path, &records); status != 0) return status;
    if (records.empty()) return SCREEN_FILE_DAMAGED;
    const int32_t format_records = decode_file_header(records[0].data()).highest_used;
    // Record 0 is part of the vector, so the highest format record must be below its size, or the
    // walk would read past the end.
    if (format_records < 0 || static_cast<size_t>(format_records) >= records.size()) {
        return SCREEN_FILE_DAMAGED;
    }
    const auto last = static_cast<uint32_t>(format_records);
    std::map<uint8_t, uint32_t> first_records;
    // The step is taken in the body from each block's own length and is at least 1, so the walk
    // ends. With no format records the result is an empty list.
    for (uint32_t first = 1; first <= last;) {
        ProgramForms forms;
        // Strictly greater, so a repeated program is refused as well as one out of order.
        const bool ascending =
            programs->empty() || records[first][STORED_PROGRAM] > programs->back().program;
        if (!ascending || !read_program(records, first, last, &forms)) {
            programs->clear();
            return SCREEN_FILE_DAMAGED;
        }
        first_records[forms.program] = first;
        // The length must be taken before the move below empties `forms`.
        first += static_cast<uint32_t>(forms.records.size() + 1);
        programs->push_back(std::move(forms));
    }
    if (!directory_agrees(records, last, first_records)) {
        programs->clear();
        return SCREEN_FILE_DAMAGED;
    }
    return 0;
}

int16_t read_form_records(const std::string& path, std::vector<FormRecord>* records) {
    records->clear();
    RecordFile file;
    if (int16_t status = read_record_file(path, FORM_RECORD_BYTES, &file); status != 0) {
        return status;
    }
    // Record 0 is kept, so a record's position in the vector is its record number.
    records->resize(static_cast<size_t>(file.count()));
    for (int32_t number = 0; number < file.count(); ++number) {
        std::memcpy((*records)[static_cast<size_t>(number)].data(), file.record(number),
                    FORM_RECORD_BYTES);
    }
    return 0;
}

}  // namespace kv
