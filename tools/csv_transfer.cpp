/*
 * Writes the records of a data file as CSV, and adds the rows of a CSV as new records. Both import
 * passes use one reader that holds a block of text and hands out a row per call. The first pass
 * checks the rows and stores nothing; the second stores them and logs each record number in a
 * scratch file. The company's chain faults before and after the load are then compared, and the
 * log is used to delete the new records if a new fault appeared. A stream that cannot be rewound
 * is copied to a second scratch file during the first pass.
 */
#include "tools/csv_transfer.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <set>
#include <sstream>
#include <vector>

#include "base/result_codes.h"
#include "files/result_text.h"
#include "records/btree.h"
#include "records/field_access.h"
#include "records/record_ops.h"
#include "records/record_chains.h"
#include "records/registry.h"
#include "sources/field_text.h"
#include "system/sys_service.h"
#include "tools/chain_check.h"
#include "tools/progress.h"
#include "tools/repeated_keys.h"

namespace kv {

namespace {

constexpr const char* RECORD_COLUMN = "record";

}  // namespace

namespace {

constexpr int END_OF_TEXT = -1;

// The next character, reading the next block when the one held is used up.
int peek_char(CsvReader* reader) {
    if (reader->at == reader->block.size()) {
        // After a short last block the stream is in a failed state, so later calls end here
        // without reading again.
        if (reader->unreadable || !*reader->in) return END_OF_TEXT;
        reader->block.resize(reader->block_bytes);
        reader->in->read(reader->block.data(), static_cast<std::streamsize>(reader->block_bytes));
        // The last block is usually shorter than asked for; cutting the buffer to the count read
        // keeps stale bytes from being taken as text.
        reader->block.resize(static_cast<size_t>(reader->in->gcount()));
        reader->at = 0;
        // Tests bad() and not fail(), as a short last block also sets the fail bit. A block that
        // cannot be copied counts as unreadable too, because the second pass would read an
        // incomplete copy.
        if (reader->in->bad() ||
            (reader->copy != nullptr &&
             append_spill(reader->copy, reader->block.data(), reader->block.size()) != RC_OK))
            reader->unreadable = true;
        if (reader->unreadable || reader->block.empty()) return END_OF_TEXT;
    }
    // Through unsigned char, so that a byte 0xFF comes out as 255 and not as END_OF_TEXT.
    return static_cast<unsigned char>(reader->block[reader->at]);
}

int take_char(CsvReader* reader) {
    const int c = peek_char(reader);
    // The end is not consumed: asking again gives END_OF_TEXT again.
    if (c != END_OF_TEXT) ++reader->at;
    return c;
}

// An empty line is blank, but a line holding just "" is a row with one empty cell; `after_quote`
// tells the two apart.
bool blank_row(const CsvRow& row, bool after_quote) {
    return row.cells.size() == 1 && row.cells[0].empty() && !after_quote;
}

CsvRead csv_fault(std::string* error, const std::string& why) {
    *error = why;
    return CSV_FAULT;
}

}  // namespace

// Reads one row, character by character, with two states: inside quotes, and just after a closing
// quote. The line a,"b,c" gives the cells a and b,c. On CSV_END and CSV_FAULT the content of `row`
// is not a row to use.
CsvRead read_csv_row(CsvReader* reader, CsvRow* row, std::string* error) {
    row->cells.clear();
    row->line = reader->line;
    std::string cell;
    bool quoted = false, after_quote = false;
    for (;;) {
        const int c = take_char(reader);
        if (c == END_OF_TEXT) {
            if (reader->unreadable) return csv_fault(error, "the CSV cannot be read");
            if (quoted) {
                // Names the line the row starts on, since an unclosed quote may have swallowed
                // many lines by now.
                return csv_fault(error, "line " + std::to_string(row->line) +
                                            ": a quoted cell is not closed");
            }
            // A last row without a line break is still a row; the call after it finds nothing and
            // returns CSV_END.
            row->cells.push_back(std::move(cell));
            return blank_row(*row, after_quote) ? CSV_END : CSV_ROW;
        }
        if (quoted) {
            // Inside quotes a doubled quote stands for one: "a""b" is read as a"b. The peek may
            // load the next block, so a pair split between two blocks is still seen.
            if (c == '"' && peek_char(reader) == '"') {
                cell += '"';
                take_char(reader);
            } else if (c == '"') {
                quoted = false;
                after_quote = true;
            } else {
                // A line break inside quotes belongs to the cell, yet counts as a line so that
                // later messages name the right one.
                if (c == '\n') ++reader->line;
                cell += static_cast<char>(c);
            }
        } else if (c == ',') {
            row->cells.push_back(std::move(cell));
            // The string was moved from and its content is unspecified until it is cleared.
            cell.clear();
            after_quote = false;
        } else if (c == '\n' || c == '\r') {
            // CR LF is one line break, and a lone CR or LF is one as well.
            if (c == '\r' && peek_char(reader) == '\n') take_char(reader);
            ++reader->line;
            row->cells.push_back(std::move(cell));
            // Blank lines are skipped, and the row's starting line moves on with them.
            if (!blank_row(*row, after_quote)) return CSV_ROW;
            row->cells.clear();
            row->line = reader->line;
            cell.clear();
            after_quote = false;
        } else if (after_quote) {
            return csv_fault(error, "line " + std::to_string(reader->line) +
                                        ": text after the closing quote of a cell");
        } else if (c == '"' && cell.empty()) {
            // A quote opens a quoted cell only at its very start; in 5" it is an ordinary
            // character.
            quoted = true;
        } else {
            cell += static_cast<char>(c);
        }
    }
}

// Rows read before a fault stay in `rows`, so a caller that gets false should not use them.
bool parse_csv(std::string_view text, std::vector<CsvRow>* rows, std::string* error) {
    std::istringstream in{std::string(text)};
    CsvReader reader;
    reader.in = &in;
    CsvRow row;
    for (;;) {
        switch (read_csv_row(&reader, &row, error)) {
            case CSV_ROW:
                rows->push_back(row);
                break;
            case CSV_END:
                return true;
            case CSV_FAULT:
                return false;
        }
    }
}

namespace {

// Quotes only a cell that holds a comma, a quote or a line break, and doubles its quotes: 5", long
// becomes "5"", long". read_csv_row turns this back into the same text.
std::string csv_cell(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csv_line(const std::vector<std::string>& cells) {
    std::string line;
    for (size_t i = 0; i < cells.size(); ++i) line += (i > 0 ? "," : "") + csv_cell(cells[i]);
    return line + "\n";
}

// The file number must be one the dictionary has, as the result is dereferenced without a test.
const DictionaryFile& data_entry(const Company& company, int file_number) {
    return *dictionary_file(company.dictionary, file_number);
}

// Field 12 named Balance gives "12 Balance", a field without a name just "12". read_headings takes
// this form apart again at the first blank.
std::string heading(const DictionaryField& field) {
    return std::to_string(field.layout.number) + (field.name.empty() ? "" : " " + field.name);
}

// One column of an import: the record number, or a field of the data record.
struct Column {
    const DictionaryField* field = nullptr;  // none: the record number
    const FieldDescriptor* descriptor = nullptr;
};

// The columns the heading row names; false with `error` for a heading that names no field of
// the data record, names one twice, or whose number and name disagree.
bool read_headings(const DictionaryFile& file, int16_t handle, const CsvRow& row,
                   std::vector<Column>* columns, std::string* error) {
    std::set<std::string> seen;
    for (const std::string& cell : row.cells) {
        const std::string fail = "heading \"" + cell + "\": ";
        // Catches the same text twice; the loop over `columns` further down catches one field
        // named in two ways, such as "12" and "12 Balance".
        if (!seen.insert(cell).second) return refuse(error, fail + "appears twice");
        if (cell == RECORD_COLUMN) {
            columns->push_back(Column{});
            continue;
        }
        // Without a blank this is npos, and the whole cell is the number or name to look up.
        const size_t blank = cell.find(' ');
        const std::string first = cell.substr(0, blank);
        const DictionaryField* field = find_named_field(file, RECORD_DATA, first);
        if (field == nullptr)
            return refuse(error, fail + "no field of the data record has that number or name");
        if (blank != std::string::npos && cell.substr(blank + 1) != field->name)
            return refuse(error, fail + "field " + first + " is named " + field->name);
        for (const Column& column : *columns)
            if (column.field == field) return refuse(error, fail + "names a field twice");
        // The descriptor is looked up for the open handle, so the data file has to be open before
        // the headings are read.
        columns->push_back({field, find_field(RECORD_DATA, field->layout.number, handle)});
    }
    return true;
}

struct ImportFile {
    // Both references must outlive the import; `columns` stands in the order of the cells of a
    // row.
    const Company& company;
    const DictionaryFile& entry;
    OpenDataFile open;
    std::vector<Column> columns;
    FileHeader header;
};

// Puts one row into the record buffer; the record number it asks for goes to `wanted`.
bool fill_row(const ImportFile& file, const CsvRow& row, int32_t* wanted, std::string* error) {
    // The row must have as many cells as there are columns, which both callers test first.
    const int16_t handle = file.open.data;
    // Without this, fields the CSV has no column for would keep the values of the row before.
    clear_record_buffer(RECORD_DATA, handle);
    *wanted = 0;
    for (size_t i = 0; i < file.columns.size(); ++i) {
        const Column& column = file.columns[i];
        std::string why;
        if (column.field == nullptr) {
            const std::string& cell = row.cells[i];
            // At most nine digits, so that std::stoi cannot overflow: 999999999 still fits 32
            // bits.
            const bool number = !cell.empty() && cell.size() < 10 &&
                                cell.find_first_not_of("0123456789") == std::string::npos;
            if (!cell.empty() && !number)
                return refuse(error, "record number \"" + cell + "\" is not a number");
            *wanted = cell.empty() ? 0 : std::stoi(cell);
            // An empty cell leaves `wanted` at 0, which means no particular record. A 0 written
            // out in the cell is refused, and that is what `number` is tested for.
            if (*wanted < 0 || *wanted > file.header.capacity || (number && *wanted == 0))
                return refuse(error, "record number " + cell + " is outside 1.." +
                                std::to_string(file.header.capacity));
        } else if (!put_field_text(handle, *column.descriptor, row.cells[i], &why)) {
            return refuse(error, "field " + heading(*column.field) + ": " + why);
        }
    }
    return true;
}

// The key text (the key without its record number) of the row in the buffer for an index.
std::string key_text(int16_t data, int16_t index) {
    // The key is built with record number 0, and its last four bytes, the record number, are cut
    // off: a key of 10 bytes gives 6 bytes of text. A key that cannot be built gives an empty
    // text, which RowChecks::check refuses as blank.
    uint8_t key[INDEX_KEY_MAX];
    int16_t length = 0;
    if (build_key(key, 0, data, index, &length) != RC_OK || length < 4) return {};
    return std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(length - 4));
}

bool key_in_index(const std::string& text, int16_t index) {
    // The text must come from key_text, which keeps it within INDEX_KEY_MAX. Searching by prefix
    // finds the key whatever record number follows it in the index.
    uint8_t key[INDEX_KEY_MAX] = {};
    std::memcpy(key, text.data(), text.size());
    return find_key(key, static_cast<int16_t>(text.size()), KEY_PREFIX, index) > 0;
}

// What the first pass found: the rows, and the first fault, if any, with the row it is in.
struct Scan {
    int32_t rows = 0;
    int16_t rc = RC_OK;
    int32_t fault_row = 0;  // 0: a fault before the rows (the open, the headings)
    std::string fault;
    // Kept so that the second pass can tell whether it reads the same text.
    CsvRow heading;
};

std::string scratch_failed(int16_t rc) {
    return std::string("a scratch file in the temporary directory: ") + result_text(rc);
}

std::string row_label(int32_t row, int line) {
    return "row " + std::to_string(row) + " (line " + std::to_string(line) + ")";
}

std::string key_used(const std::string& key) {
    return "the primary key \"" + key + "\" is already used";
}

// The checks across rows: record numbers free and used once, primary keys new and used once.
// The primary keys go to the search for repeats, which settles at the end which row repeats
// one first.
class RowChecks {
public:
    // Sized from the file header, so this is built after open_import_file has run. The extra
    // element lets a record number serve directly as the index.
    explicit RowChecks(const ImportFile& file)
        : file_(file), records_(static_cast<size_t>(file.header.capacity) + 1) {}

    int16_t check(int32_t wanted, int32_t row, int line, std::string* error) {
        const int16_t data = file_.open.data;
        // fill_row has already held `wanted` within 0 and the capacity, so the index is in range.
        if (wanted != 0 && records_[static_cast<size_t>(wanted)]) {
            *error = "record number " + std::to_string(wanted) + " appears twice";
            return IMPORT_ROW_INVALID;
        }
        if (wanted != 0) records_[static_cast<size_t>(wanted)] = true;
        // Any answer but 0 refuses the number, including one that says the slot could not be
        // looked at.
        if (wanted != 0 && record_in_use(wanted, data) != 0) {
            *error = "record " + std::to_string(wanted) + " is already in use";
            return IMPORT_ROW_INVALID;
        }
        for (int slot = 0; slot < static_cast<int>(file_.entry.index_slots.size()); ++slot) {
            const int16_t index = index_handle(file_.open, slot);
            if (file_.entry.index_slots[slot].kind != 'P' || index < 0) continue;
            const std::string key = key_text(data, index);
            // The programs take no record without its number or code.
            if (key.find_first_not_of(std::string(" \0", 2)) == std::string::npos) {
                *error = "the primary key is blank";
                return IMPORT_ROW_INVALID;
            }
            // Here the key is merely collected. That an earlier row has the same key is found in
            // settle(), once the rows are read.
            const int16_t rc = add_key(&keys_, static_cast<uint8_t>(slot), key, row, line);
            if (rc != RC_OK) {
                *error = scratch_failed(rc);
                return rc;
            }
            if (key_in_index(key, index)) {
                *error = key_used(key);
                return IMPORT_ROW_INVALID;
            }
        }
        return RC_OK;
    }

    // A key repeated in a row before the first fault, or in the row of it, is the fault.
    int16_t settle(Scan* scan) {
        // A failed open or scratch file is reported as it is; repeats matter only when the rows
        // passed or one of them was invalid.
        if (scan->rc != RC_OK && scan->rc != IMPORT_ROW_INVALID) return scan->rc;
        KeyRepeat repeat;
        const int16_t rc = first_repeat(&keys_, &repeat);
        if (rc != RC_OK) {
            scan->fault = scratch_failed(rc);
            return scan->rc = rc;
        }
        // If checking stopped at row 8 and row 5 repeats a key of row 2, row 5 is the first fault
        // and replaces the one found. A fault before the rows has fault_row 0, which no repeat can
        // precede.
        if (repeat.row != 0 && (scan->rc == RC_OK || repeat.row <= scan->fault_row)) {
            scan->rc = IMPORT_ROW_INVALID;
            scan->fault = row_label(repeat.row, repeat.line) + ": " + key_used(repeat.key);
        }
        return scan->rc;
    }

private:
    const ImportFile& file_;
    std::vector<bool> records_;  // by record number: asked for by an earlier row
    RepeatedKeys keys_;
};

// One row against the dictionary, the file and the rows before it.
int16_t check_row(const ImportFile& file, RowChecks* checks, int32_t number, const CsvRow& row,
                  std::string* error) {
    std::string why;
    int32_t wanted = 0;
    // Stands for the two failures that set no code of their own, a wrong number of cells and a
    // cell that does not fit.
    int16_t rc = IMPORT_ROW_INVALID;
    if (row.cells.size() != file.columns.size())
        why = std::to_string(row.cells.size()) + " cells, the heading has " +
              std::to_string(file.columns.size());
    else if (fill_row(file, row, &wanted, &why))
        rc = checks->check(wanted, number, row.line, &why);
    if (rc != RC_OK) *error = row_label(number, row.line) + ": " + why;
    return rc;
}

// Opens the data file and reads the heading row and the file's header.
int16_t open_import_file(ImportFile* file, const CsvRow& heading, std::string* error) {
    // The open comes first because both the headings and the file header are read through its
    // handle.
    int16_t rc = open_data_file(file->company, file->entry.number, OPEN_SHARED, &file->open, error);
    if (rc != RC_OK) return rc;
    if (!read_headings(file->entry, file->open.data, heading, &file->columns, error))
        return IMPORT_ROW_INVALID;
    rc = read_file_header(&file->header, file->open.data);
    if (rc != RC_OK) *error = file_name_text(file->open.data) + std::string(": ") + result_text(rc);
    return rc;
}

// The first pass: every row is read to the end, as a fault of the text outranks every other,
// and checked until the first fault.
int16_t check_rows(ImportFile* file, CsvReader* reader, Scan* scan, std::string* error) {
    CsvRow row;
    CsvRead read = read_csv_row(reader, &row, error);
    if (read == CSV_FAULT) return IMPORT_ROW_INVALID;
    if (read == CSV_END) {
        *error = "the CSV has no heading row";
        return IMPORT_ROW_INVALID;
    }
    scan->heading = row;
    // A failure here is kept in `scan` and not returned, since a fault in the text further down
    // has to be reported before it.
    scan->rc = open_import_file(file, row, &scan->fault);
    RowChecks checks(*file);
    while ((read = read_csv_row(reader, &row, error)) == CSV_ROW) {
        ++scan->rows;
        // After a fault the rows are still read and counted. Where the stream is being copied,
        // this also completes the copy.
        if (scan->rc != RC_OK) continue;
        scan->rc = check_row(*file, &checks, scan->rows, row, &scan->fault);
        if (scan->rc != RC_OK) scan->fault_row = scan->rows;
    }
    if (read == CSV_FAULT) return IMPORT_ROW_INVALID;
    if (checks.settle(scan) != RC_OK) {
        *error = scan->fault;
        return scan->rc;
    }
    // With a capacity of 500 and 480 live records 20 rows fit and 21 are refused. This comes after
    // the row faults, so a faulty row is named first.
    const int32_t room = file->header.capacity - file->header.live_count;
    if (scan->rows > room) {
        *error = "the file has room for " + std::to_string(room) +
                 " more records, the CSV holds " + std::to_string(scan->rows) + " rows";
        return IMPORT_ROW_INVALID;
    }
    return RC_OK;
}

// The chain faults of the company that no later import could mend.
std::set<std::string> broken_chains(const Company& company) {
    Findings broken, pending;
    // Pending faults are dropped: a later import may still supply what they lack.
    check_chains(company, MODULE_CHAINS, broken, &pending);
    return {broken.begin(), broken.end()};
}

int16_t delete_record(int16_t handle, int32_t number) {
    // A record that cannot be read is not deleted; the code of the read is returned.
    int16_t rc = record_op(RECORD_DATA, &number, handle, OP_GET);
    if (rc == RC_OK) rc = record_op(RECORD_DATA, &number, handle, OP_DELETE);
    return rc;
}

// Deletes the records an import added (their numbers in `added`), the last first.
int16_t take_back(int16_t handle, SpillFile* added) {
    constexpr int64_t BLOCK = 1024;
    constexpr int64_t BYTES = sizeof(int32_t);
    int32_t records[BLOCK];
    // Reads the log from its end in blocks. With 2500 numbers the blocks start at 1476, 452 and 0,
    // and each is walked backwards. The first failure stops it, leaving the records added earlier
    // in the file.
    for (int64_t end = added->size / BYTES; end > 0;) {
        const int64_t start = std::max<int64_t>(0, end - BLOCK);
        const int16_t rc =
            read_spill(added, start * BYTES, records, static_cast<size_t>((end - start) * BYTES));
        if (rc != RC_OK) return rc;
        for (int64_t at = end - start; at-- > 0;) {
            const int16_t rc = delete_record(handle, records[at]);
            if (rc != RC_OK) return rc;
        }
        end = start;
    }
    return RC_OK;
}

// The second pass: the rows the first pass passed, stored one by one, their record numbers
// kept in `stored` to take them back.
int16_t load_rows(ImportFile* file, CsvReader* reader, const Scan& scan, SpillFile* stored,
                  int* added, std::string* error) {
    const int16_t data = file->open.data;
    const int32_t rows = scan.rows;
    CsvRow row;
    std::string why;
    // A different heading would put cells into the wrong fields, so the heading has to match cell
    // by cell before anything is stored.
    if (read_csv_row(reader, &row, &why) != CSV_ROW || row.cells != scan.heading.cells) {
        *error = "the CSV changed while it was imported";
        return IMPORT_ROW_INVALID;
    }
    for (int32_t r = 1; r <= rows; ++r) {
        report_progress(file_name_text(data), r, rows);
        int32_t wanted = 0, record = 0;
        // The text is read again: a file changed in between is not taken on trust.
        if (read_csv_row(reader, &row, &why) != CSV_ROW ||
            row.cells.size() != file->columns.size() || !fill_row(*file, row, &wanted, &why)) {
            *error = row_label(r, row.line) + ": the CSV changed while it was imported";
            return IMPORT_ROW_INVALID;
        }
        // `wanted` is 0 when the row asks for no number; `record` receives the number the row was
        // stored under, which is the one to log.
        const int16_t rc = store_new_record(data, wanted, &record);
        if (rc != RC_OK) {
            *error = row_label(r, row.line) + ": cannot be added: " + result_text(rc) + " (" +
                     std::to_string(*added) + " rows were added before it)";
            // This code is passed on as it is, and keep_or_take_back then leaves the rows stored
            // so far in the file; hence their count in the message.
            return rc;
        }
        ++*added;
        const int16_t logged = append_spill(stored, &record, sizeof record);
        if (logged != RC_OK) {
            *error = scratch_failed(logged);
            // A record missing from the log would be overlooked by take_back, so it is deleted
            // here. IMPORT_ROW_INVALID is returned in place of the scratch file's code so that the
            // rows before it are taken back too.
            delete_record(data, record);
            return IMPORT_ROW_INVALID;
        }
    }
    return RC_OK;
}

// Takes back what the second pass stored when it stopped at a fault it names in `error`, or
// when the new records break a chain that was whole before.
int16_t keep_or_take_back(const ImportFile& file, int16_t loaded,
                          const std::set<std::string>& broken_before, SpillFile* stored,
                          int* added, std::string* error) {
    // A store that failed with a code of its own ends here: the rows already added stay, and
    // `added` tells how many.
    if (loaded != RC_OK && loaded != IMPORT_ROW_INVALID) return loaded;
    std::string fault;
    if (loaded == RC_OK)
        for (const std::string& broken : broken_chains(file.company))
            if (broken_before.count(broken) == 0) {
                // A fault that was there before the import is not held against it; one new line is
                // enough to undo the whole load.
                fault = broken;
                break;
            }
    if (loaded == RC_OK && fault.empty()) return RC_OK;
    const int16_t rc = take_back(file.open.data, stored);
    // `added` keeps its count here, as some of the records may still be in the file.
    if (rc != RC_OK) {
        *error = (fault.empty() ? *error : "the rows break a chain (" + fault + ")") +
                 " and cannot be taken back: " + result_text(rc);
        return rc;
    }
    *added = 0;
    if (!fault.empty()) *error = "the rows would break a chain: " + fault;
    return IMPORT_ROW_INVALID;
}

// The stream to read a second time, at its start.
std::istream& rewound(std::istream& csv, std::streampos start, SpillFile* copy) {
    std::istream& again = start >= 0 ? csv : copy->stream;
    // The first pass ran the stream to its end, and seeking fails while the fail bit is set.
    again.clear();
    // The caller's stream goes back to where the import began, which need not be its beginning;
    // the copy holds only what was read and starts at 0.
    again.seekg(start >= 0 ? start : std::streampos(0));
    return again;
}

}  // namespace

// Rows written before a failure stay in `csv`, so the output is complete only when the result is
// RC_OK.
int16_t export_csv(const Company& company, int file_number, std::ostream& csv, std::string* error) {
    OpenDataFile open;
    int16_t rc = open_data_file(company, file_number, OPEN_SHARED, &open, error);
    if (rc != RC_OK) return rc;
    std::vector<const DictionaryField*> fields;
    std::vector<std::string> cells{RECORD_COLUMN};
    for (const DictionaryLayout& layout : data_entry(company, file_number).layouts)
        if (layout.record_type == RECORD_DATA)
            for (const DictionaryField& field : layout.fields) {
                // These point into the company's dictionary and set the order of the cells in each
                // row, the same as in the heading.
                fields.push_back(&field);
                cells.push_back(heading(field));
            }
    csv << csv_line(cells);
    FileHeader header;
    rc = read_file_header(&header, open.data);
    // The condition on `rc` also skips the loop when the header could not be read, and ends it
    // after a failed get.
    for (int32_t record = 1; rc == RC_OK && record <= header.capacity; ++record) {
        report_progress(file_name_text(open.data), record, header.capacity);
        // A record another console holds cannot even be looked at: wait for it like any read,
        // so that an export never leaves out a record only because someone was working on it.
        int16_t used = record_in_use(record, open.data);
        if (used == RC_LOCKED) {
            int32_t number = record;
            rc = record_op(RECORD_DATA, &number, open.data, OP_GET);
            if (rc != RC_OK) break;
            // Asked again after the wait, because the other console may have deleted the record
            // meanwhile.
            used = record_in_use(record, open.data);
        }
        if (used == 0) continue;
        // 0 is a free slot and is passed over; any other answer but SLOT_IN_USE is an error code
        // and ends the export.
        if (used != SLOT_IN_USE) {
            rc = used;
            break;
        }
        int32_t number = record;
        rc = record_op(RECORD_DATA, &number, open.data, OP_GET);
        cells.assign(1, std::to_string(record));
        for (const DictionaryField* field : fields)
            cells.push_back(field_text(open.data, *find_field(RECORD_DATA, field->layout.number,
                                                              open.data)));
        // The cells are filled even after a failed get, but a row is written only if the get
        // succeeded.
        if (rc == RC_OK) csv << csv_line(cells);
    }
    if (rc != RC_OK) *error = file_name_text(open.data) + std::string(": ") + result_text(rc);
    return rc;
}

int16_t import_csv(const Company& company, int file_number, std::istream& csv, int* added,
                   std::string* error) {
    *added = 0;
    // tellg gives -1 for a stream without a position, such as a pipe; only then is the copy made.
    const std::streampos start = csv.tellg();
    SpillFile copy, stored;
    int16_t rc = start < 0 ? create_spill_file(&copy) : int16_t{RC_OK};
    if (rc == RC_OK) rc = create_spill_file(&stored);
    if (rc != RC_OK) {
        *error = scratch_failed(rc);
        return rc;
    }
    CsvReader checker;
    checker.in = &csv;
    if (start < 0) checker.copy = &copy;
    // Open handle, columns and header start out empty; check_rows fills them, and the second pass
    // goes on using them.
    ImportFile file{company, data_entry(company, file_number), {}, {}, {}};
    Scan scan;
    rc = check_rows(&file, &checker, &scan, error);
    if (rc != RC_OK) return rc;

    // Has to be taken before the first row is stored, or faults the import causes would pass for
    // old ones.
    const std::set<std::string> broken_before = broken_chains(company);
    CsvReader loader;
    loader.in = &rewound(csv, start, &copy);
    rc = load_rows(&file, &loader, scan, &stored, added, error);
    return keep_or_take_back(file, rc, broken_before, &stored, added, error);
}

}  // namespace kv
