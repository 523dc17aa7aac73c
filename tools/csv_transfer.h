// A company's data file as CSV, for spreadsheets and for moving records between companies.
//
// The first row heads the columns: "record", then one column per field of the data record, in
// dictionary order, headed by its field number and name ("18 customer_number"). Each further
// row is one live record: its record number, then each field's text form (sources/field_text.h).
// A cell holding a comma, a quote or a line break is quoted, its quotes doubled.
//
// An import takes the same form. Columns may come in any order and fields may be left out (they
// are blank or zero); a heading may give the field number, the name, or both (then they must
// agree). The "record" column is optional: a row with a record number goes into that slot (the
// files numbered by record number need it), a row without one into the next free slot.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "sources/company_data.h"
#include "tools/spill_file.h"

namespace kv {

// Result of an import whose rows do not all fit the dictionary.
constexpr int16_t IMPORT_ROW_INVALID = -1;

// One row of CSV text: the line it starts on and its cells, unquoted.
struct CsvRow {
    int line = 0;
    std::vector<std::string> cells;
};

// Reads CSV rows one at a time, holding one row and one block of the text.
struct CsvReader {
    std::istream* in = nullptr;
    SpillFile* copy = nullptr;  // given: every block read is written there too
    size_t block_bytes = 64 * 1024;
    std::string block;
    size_t at = 0;
    int line = 1;  // of the next character
    bool unreadable = false;
};

enum CsvRead : int16_t { CSV_ROW, CSV_END, CSV_FAULT };

// The next row that is not blank, or the end. CSV_FAULT with `error` naming the line of a quote
// that is not closed or is followed by more text, or when the text cannot be read.
CsvRead read_csv_row(CsvReader* reader, CsvRow* row, std::string* error);

// Splits CSV text into rows of cells, as read_csv_row does; false with `error` at a fault.
bool parse_csv(std::string_view text, std::vector<CsvRow>* rows, std::string* error);

// Writes the CSV text of data file `file_number` to `csv` as it reads the records; 0 or a result
// code with `error` set (the rows before the failure have been written then).
int16_t export_csv(const Company& company, int file_number, std::ostream& csv, std::string* error);

// Adds the rows of `csv` to data file `file_number` through the record operations, so that
// every index receives its keys. Every row is checked first: each heading must name a field of
// the data record, each cell must be a value of its field, a record number must name a free
// slot within the capacity and appear once, a primary key ("P" index) must not exist already or
// repeat, and the file must have room for every row. When one fails nothing is written, and the
// result is IMPORT_ROW_INVALID with `error` naming the row, its line and the field. The chains of
// the company are walked before and after: when the new records break one (a member two chains
// claim, a loop, a wrong owner or back link), they are deleted again and the result is
// IMPORT_ROW_INVALID naming the fault; links to records yet to come (a file of owners loaded
// before its members' file) are let be. 0 with the rows added in `added`, or the result code of
// a failed open or write.
//
// The text is read twice, checked and then loaded, so that only a row and a block of text are
// held; a stream that cannot seek back (a pipe) is copied to a scratch file as it is checked.
// The keys compared across rows and the records to take back go to scratch files too.
int16_t import_csv(const Company& company, int file_number, std::istream& csv, int* added,
                   std::string* error);

}  // namespace kv
