// The pattern every report program of the module follows: the program's start and its one-action
// menu; the dialogue of report format, selections, labels per record, output device and alignment
// check; the walk through an index between two range keys built from from/to texts; page control
// that never splits a section and repeats the heading sections on each page; totals; labels side
// by side; the alignment check on a printer; and names turned first name first.
//
// The state of one printout (page number, page plan, label table) is process-wide and starts
// afresh with each program.
#pragma once

#include <cstdint>
#include <span>

#include "records/btree.h"
#include "records/registry.h"

namespace kv {

// Form groups of a report program's screen format besides the format list and entry groups.
enum : int {
    REPORT_BACKGROUND_GROUP = 1,
    REPORT_SELECTION_GROUP = 4,
};

// Sections whose line counts a page plan keeps (1 to this).
constexpr int REPORT_SECTIONS = 15;
// Labels a row of the label table holds; a label layout wider than this leaves its further
// places empty.
constexpr int LABEL_PLACES = 25;
// The record number of the to-key: every record of the last key value lies below it.
constexpr int32_t LAST_RECORD_NUMBER = 2147483647;

constexpr int16_t PLACE_INDEX_WALK = 0;
constexpr int16_t PLACE_ALIGNMENT = 81;

// The kinds of finish_report.
enum : int {
    FINISH_DIALOGUE = 1,  // leaving the dialogue: the dialogue's groups blanked
    FINISH_PRINTOUT = 2,  // after printing: output ended, format freed, the screen drawn afresh
};

// The steps a dialogue may have. Backing out of a step goes to the one before it, backing out of
// the first leaves the dialogue; the steps for labels only are passed over for a list.
enum class DialogueStep : uint8_t {
    format,       // the report format; with a labels step, its section 1 tells list from labels
    selections,   // form group 4
    label_count,  // labels only: the labels per record, in the label count group
    device,       // the output device, with the format loaded for printing
    alignment,    // labels only: the alignment check on a printer
    own,          // the program's own step (ReportDialogue::own_step)
};

// A list or labels: format, selections, labels per record, device, alignment check.
constexpr DialogueStep LIST_OR_LABEL_STEPS[] = {
    DialogueStep::format, DialogueStep::selections, DialogueStep::label_count,
    DialogueStep::device, DialogueStep::alignment,
};
// A list: format, selections, device.
constexpr DialogueStep LIST_STEPS[] = {DialogueStep::format, DialogueStep::selections,
                                       DialogueStep::device};

struct ReportDialogue {
    std::span<const DialogueStep> steps;
    // Leaving the dialogue blanks the format list's lines 0 to this, the format entry, the
    // selections and the label groups; below 0 it blanks nothing.
    int format_list_lines = 0;
    int label_count_group = 0;  // its variable 1: the labels per record
    // Drawn in this order before the label count is shown, the label count group among them;
    // their areas are blanked when the user backs out of the selections or leaves.
    std::span<const int> label_groups;
    // Where the label count is resumed when the user backs out of the device.
    int16_t label_count_resume = 0;
    // The program's own step: 0 to go on to the next step, another value to go back. It finds
    // in report_run().resume FORM_FROM_LAST when the user backed out of the step after it.
    int16_t (*own_step)() = nullptr;
    // Groups whose areas are cleared when the user leaves the dialogue.
    std::span<const int> cleared_groups = {};
};

// What a report program of the pattern is made of.
struct ReportProgram {
    uint8_t number;
    const char* version;
    const char* title;
    OpenRequest* files;          // the program's open list, ended by file number 0
    void (*prepare)();           // after the files are opened (none: nothing to do)
    // Binds the selection groups' variables and sets their defaults at the start of each
    // dialogue, which then shows the selections (none: a dialogue without selections).
    void (*init_selections)();
    void (*print_report)();      // the printout, with the format loaded and the device chosen
    ReportDialogue dialogue;
};

// The printout in progress.
struct ReportRun {
    const ReportProgram* program = nullptr;  // the program running
    int16_t list_position = -1;  // of the format list; -1 before the first list of a dialogue
    int16_t resume = 0;          // where form entry resumes in the dialogue
    int repeats = 0;             // labels across (a repeat section 1); 0 for a list
    int label_lines = 0;         // lines of section 1
    double page_number = 0;      // 0 before the first page
    int lines_available = 0;     // page length - bottom lines
    int section_lines[REPORT_SECTIONS + 1] = {};
    int32_t labels[LABEL_PLACES] = {};  // record entries of the row being filled, 0 = empty
};

ReportRun& report_run();

// Starts the program: identity, initialisation, screen formats, header, background, files, the
// program's preparation; then offers "Print" on the action menu for ever (Quit leaves for the
// module menu). Never returns.
[[noreturn]] void run_report_program(const ReportProgram& program);

// The program's dialogue, then the printout. Returns when the printout is done or the user left.
void run_report(const ReportProgram& program);

// FINISH_DIALOGUE (blanking the running program's dialogue areas) or FINISH_PRINTOUT.
void finish_report(int kind);

// Binds the buffer to the variable when the section of the loaded format prints it: a format
// may leave out any variable of its program. 0, or the status of binding.
int16_t bind_report_variable(int section, uint16_t variable, void* buffer);
// The variables of section 1 that show the page heading's values.
struct PageHeading {
    uint16_t company_code;
    uint16_t company_name;
    uint16_t date;  // the working date
    uint16_t page;
};
// 1 company code, 2 company name, 3 working date, 4 page number.
constexpr PageHeading COMPANY_FIRST_HEADING{1, 2, 3, 4};
// 1 working date, 2 page number, 3 company code, 4 company name.
constexpr PageHeading DATE_FIRST_HEADING{3, 4, 1, 2};
// Binds the page heading's variables of section 1.
void bind_page_heading(const PageHeading& heading = COMPANY_FIRST_HEADING);

// A new printout: page number 0, the lines available and the lines of sections 1 to `sections`
// (at most REPORT_SECTIONS), an empty label table. 0 or the status of section_info.
int16_t start_pages(int sections);

// Prints the section, first starting a new page with the heading sections 1 to `headings` when
// no page was begun or the section does not fit on this one.
void print_with_heading(int section, int headings);

// Adds the amount to the total and rounds the total to `decimals` (half away from zero).
void add_total(double* total, double amount, int decimals);

// One from/to range on a text field of a data record.
struct RangeField {
    uint16_t field;
    const char* from;
    const char* to;
};

// The walk through an index file between two keys.
struct IndexRange {
    int16_t data_handle = -1;
    int16_t index_handle = -1;
    int16_t key_length = 0;
    uint8_t from_key[INDEX_KEY_MAX] = {};  // the last key found, once the walk has begun
    uint8_t to_key[INDEX_KEY_MAX] = {};
};

// The keys of the ranges in the index: the to-key from the to-texts over a record buffer of FFh
// bytes with LAST_RECORD_NUMBER, the from-key from the from-texts over a cleared buffer with
// record number 0. The record buffer of the data file is overwritten. 0, or the status of
// storing a field or building a key.
int16_t build_range_keys(IndexRange* range, int16_t data_handle, int16_t index_handle,
                         std::span<const RangeField> fields);
// The record number of the next key of the range; 0 when the index has no further key or the key
// lies beyond the to-key; a failed search negated, after its message at place 0.
int32_t next_in_range(IndexRange* range);

// The walk over the records numbered from `from` to `to` of a data file, as far as its capacity.
struct RecordWalk {
    int16_t handle = -1;
    int32_t next = 1;  // the record looked at next
    int32_t last = 0;  // the smaller of the to number and the capacity
};
// Starts the walk, waiting while another console holds the file header; 0 or the failure to
// read it (shown).
int16_t start_record_walk(RecordWalk* walk, int16_t handle, int32_t from, int32_t to);
// Whether slot `record` is in use (14), free (0) or cannot be tested (its failure). A slot that
// another console holds locked cannot be read until it lets go: the report waits for it, as it
// waits to read a locked record, instead of taking it for a failure.
int16_t slot_in_use_waiting(int32_t record, int16_t handle);
// The next record of the walk whose slot is in use; 0 when none is left; a slot that cannot be
// tested ends the walk with its failure negated, after its message at place 0.
int32_t next_record_in_use(RecordWalk* walk);
// True when each field of the record buffer lies between its from-text and its to-text, compared
// as texts byte by byte.
bool in_selection(std::span<const RangeField> fields, int16_t handle);

// What a program does with the entries of its label table.
struct LabelRoutines {
    // Makes the entry's record the one the label section prints; the item mode to print it with.
    char (*prepare)(int32_t entry);
    // Reads the current record again after a full row, printed in between, read other records.
    void (*reread)(int32_t entry);
};

// Puts the entry in the first empty place of the row; a full row is printed first and the entry
// then starts the next row.
void add_label(int32_t entry, const LabelRoutines& routines);
// Adds the entry `copies` times (none for a count below 1).
void add_labels(int32_t entry, int copies, const LabelRoutines& routines);
// Prints the row of labels when it holds any, each line of section 1 across the places (empty
// places print nothing), and empties the row.
void print_labels(const LabelRoutines& routines);

// On a printer or the auxiliary port, prints rows of sample labels until the user answers that
// they are aligned. 0 (also on the screen or a file, where nothing is asked), 45 when the user
// backed out, or 9 when the printer cannot be attached again.
int16_t alignment_check(int section, int repeats, int lines);

// "LAST,FIRST" within the first `length` characters (3 to 80) becomes "FIRST LAST" padded with
// blanks to `length`; a text without a comma, with a blank or nothing before it, stays as it is.
// A NUL within the length ends the text; nothing at or beyond `length` is written.
void name_order(char* text, int length);

}  // namespace kv
