/*
 * Runs a report program from its menu to the finished printout. run_report_program offers the menu
 * and hands each print request to run_report, which moves back and forth through the program's
 * dialogue steps, calls its print routine and lets finish_report close the output and restore the
 * screen. The remaining functions serve such print routines: page breaks with headings, totals,
 * index and record walks, selection tests and rows of labels. They share the single ReportRun, so
 * start_pages has to run before print_with_heading, and build_range_keys or start_record_walk
 * before the matching walk.
 */
#include "reports/report_program.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/message_numbers.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "base/stored_numbers.h"
#include "base/value_text.h"
#include "frame/chaining.h"
#include "frame/company_files.h"
#include "frame/program_init.h"
#include "records/field_access.h"
#include "records/record_file.h"
#include "records/record_ops.h"
#include "records/registry.h"
#include "reports/report_format.h"
#include "reports/report_output.h"
#include "screen/field_display.h"
#include "screen/field_entry.h"
#include "screen/form_entry.h"
#include "screen/help.h"
#include "screen/menus.h"
#include "screen/screen_format.h"
#include "system/console.h"
#include "system/messages.h"
#include "system/retry_pause.h"
#include "system/sys_service.h"

namespace kv {

namespace {

constexpr const char* APP_CODE = "KVAR";
constexpr int HEADING_SECTION = 1;
constexpr int MAX_DECIMALS = 6;
// Room for the working form of any text field and its NUL.
constexpr int FIELD_TEXT_BYTES = 264;

// The alignment question, on the device dialogue's row.
constexpr int QUESTION_ROW = 22;
constexpr int QUESTION_COL = 55;
constexpr int ANSWER_COL = 73;
constexpr int QUESTION_WIDTH = 25;
constexpr uint8_t ANSWER_STYLE = ENTRY_FOLD | ATTR_PROMPT;
// The pause between attempts at attaching a printer another station holds.

constexpr int NAME_ORDER_MIN = 3;
// Also the size of the work buffer in name_order, which leaves longer fields untouched.
constexpr int NAME_ORDER_MAX = 80;

// Entry 0 is a null placeholder, so "Print" stands at index 1, the value of CHOSE_PRINT.
const char* const PRINT_MENU[] = {nullptr, "Print"};
constexpr int PRINT_MENU_ENTRIES = 1;
constexpr int16_t CHOSE_PRINT = 1;

// --- the dialogue --------------------------------------------------------------------------------

enum class Outcome { next, back, again };

// Reads through the run's program pointer, which run_report sets before the first step.
const ReportDialogue& dialogue() { return report_run().program->dialogue; }

bool label_layout() { return report_run().repeats > 0; }

bool has_step(DialogueStep wanted) {
    const auto steps = dialogue().steps;
    return std::find(steps.begin(), steps.end(), wanted) != steps.end();
}

// Evaluated at every move through the dialogue, so choosing another format can add or drop the two
// label steps.
bool step_applies(DialogueStep step) {
    const bool labels_only = step == DialogueStep::label_count || step == DialogueStep::alignment;
    return !labels_only || label_layout();
}

// The label count and the groups drawn with it blanked, their areas too.
void blank_label_groups() {
    if (dialogue().label_count_group == 0) return;
    blank_group(dialogue().label_count_group, 0);
    for (int group : dialogue().label_groups) draw_header(group);
}

// Loads the chosen format only to learn whether section 1 is a list heading or a label; 0, or the
// status of loading (shown) or of a missing section 1.
int16_t learn_format_shape() {
    ReportRun& run = report_run();
    int16_t status = load_report_format();
    if (status == 0) {
        SectionInfo info;
        status = section_info(HEADING_SECTION, &info);
        run.repeats = info.repeats;
        run.label_lines = info.section_lines;
    }
    // Freed whether or not the loading worked; choose_device loads the format again for the
    // printout itself.
    free_report_format();
    return status;
}

Outcome choose_format() {
    ReportRun& run = report_run();
    run.resume = FORM_START;
    if (select_report_format(&run.list_position) == RC_BACKED_OUT) return Outcome::back;
    // Without a label count step nothing in the dialogue needs the shape yet; start_pages sets
    // repeats and label_lines later.
    if (!has_step(DialogueStep::label_count)) return Outcome::next;
    // A format that cannot be loaded or has no section 1 repeats this step, so the user can pick
    // another one.
    return learn_format_shape() == 0 ? Outcome::next : Outcome::again;
}

Outcome enter_selections() {
    ReportRun& run = report_run();
    if (label_layout()) {
        for (int group : dialogue().label_groups) draw_group(group);
        show_group(dialogue().label_count_group, 0);
    }
    if (enter_form(REPORT_SELECTION_GROUP, 0, &run.resume) != 0) {
        blank_label_groups();
        return Outcome::back;
    }
    return Outcome::next;
}

// Backing out of the labels per record resumes the selections at their last field.
Outcome enter_label_count() {
    return enter_form(dialogue().label_count_group, 0, &report_run().resume) != 0 ? Outcome::back
                                                                                   : Outcome::next;
}

// The step before the device is resumed at the label count's resume position or at the last
// field of the selections.
Outcome choose_device() {
    // The device is asked for only once the format is loaded. On success the format stays loaded
    // for the alignment check and the printout; either failure frees it below.
    if (load_report_format() == 0 && select_output_device() == 0) return Outcome::next;
    free_report_format();
    report_run().resume = label_layout() ? dialogue().label_count_resume : FORM_FROM_LAST;
    return Outcome::back;
}

Outcome check_alignment() {
    const ReportRun& run = report_run();
    if (alignment_check(HEADING_SECTION, run.repeats, run.label_lines) == 0) return Outcome::next;
    // The format must not stay loaded on the way back, because choose_device loads it afresh when
    // it runs again.
    free_report_format();
    return Outcome::back;
}

Outcome run_step(DialogueStep step) {
    switch (step) {
    case DialogueStep::format: return choose_format();
    case DialogueStep::selections: return enter_selections();
    case DialogueStep::label_count: return enter_label_count();
    case DialogueStep::device: return choose_device();
    case DialogueStep::alignment: return check_alignment();
    case DialogueStep::own:
        if (dialogue().own_step == nullptr) return Outcome::next;
        return dialogue().own_step() == 0 ? Outcome::next : Outcome::back;
    }
    return Outcome::next;
}

// The index of the step that applies nearest to `from` in `direction` (+1 or -1): -1 before the
// first, the count of steps after the last.
int applying_step(int from, int direction) {
    // With the steps format, selections, label_count, device and a format without repeats, going
    // on from selections starts at 2 and gives 3, while backing out of device starts at 2 and
    // gives 1. A `from` already outside the list is returned unchanged.
    const auto steps = dialogue().steps;
    const int count = static_cast<int>(steps.size());
    int i = from;
    while (i >= 0 && i < count && !step_applies(steps[static_cast<size_t>(i)])) i += direction;
    return i;
}

// --- variables -----------------------------------------------------------------------------------

// Whether a field of the section shows the variable.
bool section_prints_variable(int section, uint16_t variable) {
    // Reads the section's records one after another until a match or the first nonzero status, so
    // a read error counts as "not shown", like the end of the section.
    ReportFormatRecord record;
    for (int mode = SECTION_FIRST; read_section_record(mode, section, &record) == 0;
         mode = SECTION_NEXT) {
        const uint8_t* bytes = record.bytes;
        if (bytes[LOADED_KIND] == FORM_FIELD && bytes[FIELD_SOURCE] == 'V' &&
            load_be16(bytes + FIELD_NUMBER) == variable) {
            return true;
        }
    }
    return false;
}

// --- pages ---------------------------------------------------------------------------------------

int section_lines_of(int section) {
    // An unknown section counts as 0 lines, which also keeps the index inside the table that
    // start_pages fills.
    if (section < 1 || section > REPORT_SECTIONS) return 0;
    return report_run().section_lines[section];
}

// --- labels --------------------------------------------------------------------------------------

// The places of the label table a row uses.
int label_places() { return std::clamp(report_run().repeats, 1, LABEL_PLACES); }

// --- alignment check -----------------------------------------------------------------------------

// "Alignment Correct   (Y/N)" until a Y or N or backing out; the key of the line editor's result
// or the letter.
int16_t ask_alignment(char (&answer)[2]) {
    for (;;) {
        // On the auxiliary port this switches the terminal's printer port off; otherwise the
        // question would go to the printer instead of the screen. alignment_check switches it on
        // again with begin_output.
        end_output();
        print_at(QUESTION_ROW, QUESTION_COL, ATTR_PROMPT, "Alignment Correct   (Y/N)");
        format_to_buffer(answer, "N");
        const int16_t result = enter_field(QUESTION_ROW, ANSWER_COL, ANSWER_STYLE, 1, answer);
        if (result == ENTRY_HELP) {
            show_help(0, 0, 'A', 0);
            continue;
        }
        // The question is exactly 25 characters from column 55, and the answer at column 73 lies
        // in the gap before "(Y/N)", so blanking 25 columns removes both.
        print_at(QUESTION_ROW, QUESTION_COL, ATTR_PROMPT, "%*r", QUESTION_WIDTH, ' ');
        if (result == RC_BACKED_OUT) return RC_BACKED_OUT;
        if (answer[0] == 'Y' || answer[0] == 'N') return 0;
        show_message(PLACE_ALIGNMENT, MSG_INVALID_ENTRY, "");
    }
}

void print_samples(int section, int repeats, int lines) {
    for (int line = 1; line <= lines; ++line) {
        for (int across = 0; across < repeats; ++across) print_section(section, line, ITEM_SAMPLE);
    }
}

// A printed sample leaves the printer when it is detached (a sample that did not arrive is
// shown); it is attached again, waiting while another station holds it. 0, or 9 after its
// message.
int16_t reattach_printer() {
    detach_report_printer();
    int16_t status;
    // Tries without limit, showing the message and pausing after each busy answer.
    while ((status = svc_printer_open(printer_state().current)) == RC_PRINTER_BUSY) {
        show_message(PLACE_ALIGNMENT, RC_PRINTER_BUSY, "");
        pause_before_retry();
    }
    if (status == RC_BAD_PATH) return show_message(PLACE_ALIGNMENT, RC_BAD_PATH, "");
    return 0;
}

}  // namespace

ReportRun& report_run() {
    static ReportRun run;
    return run;
}

// Does not return from its own loop. The program is kept by pointer, so it must outlive the run.
void run_report_program(const ReportProgram& program) {
    report_run() = ReportRun{};
    report_run().program = &program;
    start_form_program({APP_CODE, program.version, program.title, program.number}, program.files);
    if (program.prepare != nullptr) program.prepare();
    for (;;) {
        if (select_action(PRINT_MENU, PRINT_MENU_ENTRIES, MENU_MODULE) == CHOSE_PRINT)
            run_report(program);
    }
}

void run_report(const ReportProgram& program) {
    ReportRun& run = report_run();
    run.program = &program;
    // Reset once per report, not per step, so the list position survives backing out to the format
    // step.
    run.list_position = -1;
    if (program.init_selections != nullptr) {
        program.init_selections();
        show_group(REPORT_SELECTION_GROUP, 0);
    }
    const int count = static_cast<int>(program.dialogue.steps.size());
    // The index moves to the next or previous applying step, or stays put on `again`. Reaching the
    // step count starts the printout; falling to -1 means the user backed out of the first step.
    for (int i = applying_step(0, 1); i < count;) {
        switch (run_step(program.dialogue.steps[static_cast<size_t>(i)])) {
        case Outcome::next: i = applying_step(i + 1, 1); break;
        case Outcome::back: i = applying_step(i - 1, -1); break;
        case Outcome::again: break;
        }
        if (i < 0) {
            finish_report(FINISH_DIALOGUE);
            return;
        }
    }
    program.print_report();
    finish_report(FINISH_PRINTOUT);
}

void finish_report(int kind) {
    if (kind == FINISH_DIALOGUE) {
        const ReportProgram* program = report_run().program;
        // A negative line count marks a dialogue with nothing to blank; from 0 up, the count is
        // the last line's index, so 9 blanks ten lines.
        if (program == nullptr || program->dialogue.format_list_lines < 0) return;
        for (int line = 0; line <= program->dialogue.format_list_lines; ++line)
            blank_group(FORMAT_LIST_GROUP, line);
        blank_group(FORMAT_ENTRY_GROUP, 0);
        blank_group(REPORT_SELECTION_GROUP, 0);
        blank_label_groups();
        for (int group : program->dialogue.cleared_groups) draw_header(group);
    } else if (kind == FINISH_PRINTOUT) {
        // end_output must come first: it acts on the selected device, which close_output resets to
        // none. The format is freed only after both, since finishing the last page depends on
        // whether one is loaded: blank lines up to the page length, or a form feed.
        end_output();
        close_output();
        free_report_format();
        draw_header(HEADER_FULL);
        draw_group(REPORT_BACKGROUND_GROUP);
    }
}

int16_t bind_report_variable(int section, uint16_t variable, void* buffer) {
    // A variable the section does not show is skipped with 0, so callers can offer every variable
    // they have, whatever the chosen format prints.
    if (!section_prints_variable(section, variable)) return 0;
    return bind_variable(VARIABLE_REPORT, section, variable, buffer);
}

void bind_page_heading(const PageHeading& heading) {
    bind_report_variable(HEADING_SECTION, heading.company_code, ctx.company_code);
    bind_report_variable(HEADING_SECTION, heading.company_name,
                         ctx.company_descriptor + DESCRIPTOR_NAME_OFFSET);
    bind_report_variable(HEADING_SECTION, heading.date, ctx.terminal_record + TR_WORKING_DATE);
    bind_report_variable(HEADING_SECTION, heading.page, &report_run().page_number);
}

int16_t start_pages(int sections) {
    ReportRun& run = report_run();
    // Page 0 means no heading has been printed yet, which makes print_with_heading start the first
    // page.
    run.page_number = 0;
    std::fill(std::begin(run.labels), std::end(run.labels), 0);
    int16_t first_failure = 0;
    for (int section = 1; section <= std::min(sections, REPORT_SECTIONS); ++section) {
        SectionInfo info;
        const int16_t status = section_info(section, &info);
        // Only the first failure is reported, but the remaining sections are still read.
        if (status != 0 && first_failure == 0) first_failure = status;
        // Overwritten by every section, so the value of the last one read remains in force.
        run.lines_available = info.lines_available;
        run.section_lines[section] = info.section_lines;
        if (section == HEADING_SECTION) {
            run.repeats = info.repeats;
            run.label_lines = info.section_lines;
        }
    }
    return first_failure;
}

void print_with_heading(int section, int headings) {
    ReportRun& run = report_run();
    const unsigned needed =
        static_cast<unsigned>(section_lines_of(section)) + print_settings().line_count;
    // With 60 lines available and 57 printed, a section of 3 lines still fits (60), and one of 4
    // (61) starts a new page. A section taller than a page is printed once after the heading
    // rather than retried.
    if (run.page_number == 0 || static_cast<unsigned>(run.lines_available) < needed) {
        // No page is open before the first heading, so there is none to end.
        if (run.page_number > 0) end_page();
        run.page_number += 1;
        round_amount(&run.page_number, 0, 'N');
        for (int heading = 1; heading <= headings; ++heading)
            print_section(heading, 0, ITEM_NORMAL);
    }
    print_section(section, 0, ITEM_NORMAL);
}

void add_total(double* total, double amount, int decimals) {
    *total += amount;
    // Rounding after each addition keeps binary fraction errors from building up over a long
    // report. Decimals outside 0 to 6 are pulled to the nearer limit.
    round_amount(total, std::clamp(decimals, 0, MAX_DECIMALS), 'N');
}

// Builds both keys in the data file's own record buffer, so a record held there is lost;
// afterwards the buffer holds the lower limits.
int16_t build_range_keys(IndexRange* range, int16_t data_handle, int16_t index_handle,
                         std::span<const RangeField> fields) {
    range->data_handle = data_handle;
    range->index_handle = index_handle;
    const FileControl& control = file_control(data_handle);
    if (control.record_buffer == nullptr) return RC_BAD_HANDLE;

    // Bytes the fields do not set stay 0xFF, so with the highest record number the upper key sorts
    // after every entry that shares the `to` values.
    std::memset(control.record_buffer, 0xFF, control.record_length);
    for (const RangeField& field : fields) {
        const int16_t status = put_field(RECORD_DATA, field.field, field.to, data_handle);
        if (status != 0) return status;
    }
    int16_t status = build_key(range->to_key, LAST_RECORD_NUMBER, data_handle, index_handle,
                               &range->key_length);
    if (status != 0) return status;

    // The lower key starts from a cleared buffer and record number 0; without the clearing, 0xFF
    // bytes of the upper key would remain in it.
    clear_record_buffer(RECORD_DATA, data_handle);
    for (const RangeField& field : fields) {
        status = put_field(RECORD_DATA, field.field, field.from, data_handle);
        if (status != 0) return status;
    }
    return build_key(range->from_key, 0, data_handle, index_handle, &range->key_length);
}

// Gives the record number, 0 at the end of the range, or a negative status once the failure has
// been shown. Each call continues from the key in from_key, so callers must leave the range alone
// between calls.
int32_t next_in_range(IndexRange* range) {
    const int32_t found =
        find_key(range->from_key, range->key_length, KEY_NEXT, range->index_handle);
    // find_key returns its status negated; these two mean that no further key exists, which is a
    // normal end.
    if (found == -RC_SHORT || found == -RC_KEY_NOT_FOUND) return 0;
    if (found < 0) {
        const auto failure = static_cast<int16_t>(std::min<int32_t>(-found, INT16_MAX));
        return -show_message(PLACE_INDEX_WALK, failure, "");
    }
    const auto length = static_cast<size_t>(range->key_length);
    // from_key now holds the key just found. Only a greater key ends the walk, so one equal to
    // to_key still belongs to the range.
    if (std::memcmp(range->from_key, range->to_key, length) > 0) return 0;
    return found;
}

int16_t start_record_walk(RecordWalk* walk, int16_t handle, int32_t from, int32_t to) {
    FileHeader header;
    const int16_t status = read_file_header_waiting(&header, handle);
    walk->handle = handle;
    walk->next = std::max(from, 1);
    // From 0 to 500 in a file with capacity 120 walks records 1 to 120. A header that cannot be
    // read gives last 0, so the walk yields nothing.
    walk->last = status == 0 ? std::min(to, header.capacity) : 0;
    return status;
}

int16_t slot_in_use_waiting(int32_t record, int16_t handle) {
    int16_t state;
    while ((state = record_in_use(record, handle)) == RC_LOCKED) {
        // Taking the lock serves only to wait for its holder; it is released at once and the slot
        // is asked again, since another station may lock it in between.
        const int16_t rc = lock_record_waiting(record, handle);
        if (rc != RC_OK) return rc;
        unlock_record(record, handle);
    }
    return state;
}

int32_t next_record_in_use(RecordWalk* walk) {
    for (; walk->next <= walk->last; ++walk->next) {
        const int16_t state = slot_in_use_waiting(walk->next, walk->handle);
        // The step past the record happens on return, because leaving here skips the loop's own
        // increment.
        if (state == SLOT_IN_USE) return walk->next++;
        if (state != 0) {
            // Ends the walk, so a further call returns 0 instead of showing the same failure
            // again.
            walk->last = 0;
            return -show_message(PLACE_INDEX_WALK, state, file_name_text(walk->handle));
        }
    }
    return 0;
}

// Both limits are inclusive and an empty field list accepts every record. The comparison is
// textual, where "10" sorts before "9", so limits must have the same form as the text get_field
// delivers.
bool in_selection(std::span<const RangeField> fields, int16_t handle) {
    for (const RangeField& field : fields) {
        char text[FIELD_TEXT_BYTES] = {};
        get_field(RECORD_DATA, field.field, text, handle);
        text[FIELD_TEXT_BYTES - 1] = '\0';
        if (std::strcmp(text, field.from) < 0 || std::strcmp(text, field.to) > 0) return false;
    }
    return true;
}

// Entries collect until a row is full: with 3 across, the fourth entry first prints the row and
// then takes place 0. The last, partly filled row stays in the table until print_labels is called.
// An entry must not be 0, which marks an empty place.
void add_label(int32_t entry, const LabelRoutines& routines) {
    int32_t* const labels = report_run().labels;
    int32_t* const end = labels + label_places();
    int32_t* const empty = std::find(labels, end, 0);
    if (empty != end) {
        *empty = entry;
        return;
    }
    print_labels(routines);
    labels[0] = entry;
    // Printing the row prepared other entries in the meantime, so the caller's current entry is
    // read again before it goes on.
    routines.reread(entry);
}

void add_labels(int32_t entry, int copies, const LabelRoutines& routines) {
    for (int copy = 0; copy < copies; ++copy) add_label(entry, routines);
}

void print_labels(const LabelRoutines& routines) {
    ReportRun& run = report_run();
    // Places fill from the left, so an empty first place means an empty row.
    if (run.labels[0] == 0) return;
    const int across = std::max(run.repeats, 1);
    for (int line = 1; line <= run.label_lines; ++line) {
        for (int place = 0; place < across; ++place) {
            // Places beyond the table print as empty ones, which keeps the row as wide as the
            // format expects.
            const int32_t entry = place < LABEL_PLACES ? run.labels[place] : 0;
            // prepare runs for every line of every label, not once per label, since the labels of
            // a row alternate within each line.
            print_section(HEADING_SECTION, line,
                          entry == 0 ? ITEM_LINES_ONLY : routines.prepare(entry));
        }
    }
    std::fill(std::begin(run.labels), std::end(run.labels), 0);
}

int16_t alignment_check(int section, int repeats, int lines) {
    const uint8_t device = report_control().device;
    // Screen and file output have no paper to align.
    if (device == DEVICE_SCREEN || device == DEVICE_FILE) return 0;
    for (;;) {
        char answer[2];
        if (ask_alignment(answer) == RC_BACKED_OUT) {
            svc_printer_close();
            return RC_BACKED_OUT;
        }
        // Begun before the answer is examined, so both the sample and a "Y" continue with the
        // device switched on.
        begin_output();
        if (answer[0] == 'Y') return 0;
        print_samples(section, repeats, lines);
        // The auxiliary port is driven through the console, so there is no printer to detach and
        // attach again.
        if (device == DEVICE_AUX_PORT) continue;
        const int16_t status = reattach_printer();
        if (status != 0) return status;
    }
}

// Turns "Smith,John" in a 12-character field into "John Smith" and two blanks. The text stays as
// it is without a comma, or with one that comes first or follows a blank.
void name_order(char* text, int length) {
    if (length < NAME_ORDER_MIN || length > NAME_ORDER_MAX) return;
    const auto used = static_cast<int>(strnlen(text, static_cast<size_t>(length)));
    const char* comma = static_cast<const char*>(std::memchr(text, ',', static_cast<size_t>(used)));
    if (comma == nullptr) return;
    const auto at = static_cast<int>(comma - text);
    if (at == 0 || text[at - 1] == ' ') return;
    // Trailing blanks are dropped first, so they do not end up between the two parts.
    int last = used - 1;
    while (last > at && text[last] == ' ') --last;

    // The parts and the blank between them take last + 1 characters, the blank replacing the
    // comma, so the result cannot exceed the field.
    char result[NAME_ORDER_MAX];
    int n = 0;
    for (int i = at + 1; i <= last; ++i) result[n++] = text[i];
    result[n++] = ' ';
    for (int i = 0; i < at; ++i) result[n++] = text[i];
    while (n < length) result[n++] = ' ';
    // Writes the full length without a NUL: a shorter text loses its terminator to the blank
    // padding, so the caller's buffer must hold `length` characters and be ended beyond them.
    std::memcpy(text, result, static_cast<size_t>(length));
}

}  // namespace kv
