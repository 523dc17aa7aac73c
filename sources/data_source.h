// The source form of a company's data records (install/demo/*.src and what `dump` writes for a
// data file), in the line form of sources/source_text.h. A source fills data files through the
// record operations, so that every index receives its keys.
//
//   file 1                          the data file the blocks below fill (number or dictionary name)
//   header                          record 0, the file's header record: its fields follow
//     cost_decimals 2
//   record HARBOUR                  a new record, in the next free slot; the label names it
//     customer_number H00100        a field, by dictionary name or number, and its value
//     name "Harbourside Marine"
//     first_ship_to @HARBOUR-1      a number field may hold @LABEL: the record number of the
//                                   record so labelled (in any file, before or after this one)
//   record at 3 [LABEL]             a new record in slot 3 (salespersons, departments and tax
//                                   codes are numbered by their slot)
//
// Values have the text forms of sources/field_text.h. The first 16 bytes of a header record are
// the file header, kept by the record operations: fields there cannot be given. Fields a record
// leaves out are blank or zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sources/company_data.h"
#include "sources/source_text.h"

namespace kv {

struct DataValue {
    SourceLine line;
    const DictionaryField* field = nullptr;
    std::string text;   // the value, or empty with a reference
    std::string label;  // "@LABEL" without the "@": the labelled record's number
};

struct DataRecord {
    SourceLine line;          // where it begins, for errors
    bool header = false;      // record 0 (record type 1), else a new data record
    int32_t slot = 0;         // "at N"; 0 = the next free slot
    std::string label;
    std::vector<DataValue> values;
};

struct DataBlock {
    const DictionaryFile* file = nullptr;
    std::vector<DataRecord> records;
};

using DataSource = std::vector<DataBlock>;

// Appends the blocks of parsed source lines, checked against the dictionary (files, fields,
// labels defined once); false with `error` naming the file and line of the first fault.
bool parse_data_source(const std::vector<SourceLine>& lines, const Dictionary& dictionary,
                       DataSource* source, std::string* error);

// Writes the source's records into the company's files. Everything is checked before the first
// write: every value against its field, every reference against the labels, every slot free and
// within the capacity, and room in each file; the files it fills must hold no record yet. 0, or
// a result code with `error` naming the file and line (nothing written when a check fails).
int16_t load_data_source(const Company& company, const DataSource& source, std::string* error);

// The source text of data file `file_number`: its header record and every live record, each
// "record at N" so that record numbers (and the links that hold them) stay as they are.
int16_t data_file_source(const Company& company, int file_number, std::string* source,
                         std::string* error);

}  // namespace kv
