/*
 * Lets the user name a terminal's station and choose its profile, then writes the terminal's
 * record to UTCONFIG.DAT. specify_station loads the profiles, sets the console up with a usable
 * record if it is not ready, and loops between fill_in_form and store_station_record until the
 * record is written or the user leaves. The two field texts live in StationForm, so a failed store
 * returns to them as typed. Both endings go through leave, which hands control to another program
 * or ends the process. The record is read again while the file is held, so the copy read for the
 * form serves for display alone.
 */
#include "tools/station_setup.h"

#include <cstring>
#include <vector>

#include <strings.h>

#include "base/format.h"
#include "base/result_codes.h"
#include "base/run_context.h"
#include "frame/chaining.h"
#include "frame/program_init.h"
#include "screen/field_entry.h"
#include "sources/config_source.h"
#include "system/console.h"
#include "system/messages.h"
#include "system/process.h"
#include "system/retry_pause.h"
#include "system/sys_service.h"
#include "tools/plain_program.h"

namespace kv {
namespace {

constexpr const char* UTILITY_APP = "UTIL";
constexpr uint8_t PROGRAM_NUMBER = 2;
constexpr const char* PROGRAM_TITLE = "Specify Station";
constexpr int16_t PLACE_STORE_STATION = 202;

// The form.
constexpr int TERMINAL_ROW = 2;
constexpr int NAME_ROW = 4;
constexpr int PROFILE_ROW = 6;
constexpr int LABEL_COL = 2;
constexpr int FIELD_COL = 22;
constexpr int NAME_LENGTH = TR_FIELD_WIDTH - 1;          // the field keeps its NUL
constexpr int PROFILE_LENGTH = PROFILE_NAME_WIDTH - 1;
constexpr int LIST_TITLE_ROW = 8;
constexpr int FIRST_LIST_ROW = 9;
// Rows 9 to 19, which ends just above the hint on row 20.
constexpr int LIST_ROWS = 11;
constexpr int HINT_ROW = 20;
constexpr int NOTICE_ROW = 22;
constexpr int CONFIRM_ROW = 4;

// What a station keeps of its record when it is given a profile.
struct StationField {
    int offset;
    int width;
};
// Each width is the distance to the next field, so these offsets must stay in ascending order and
// next to each other, with TR_ADAPTER behind the last.
constexpr StationField STATION_STATE[] = {
    {TR_WORKING_DATE, TR_REFRESH_DATE - TR_WORKING_DATE},
    {TR_REFRESH_DATE, TR_LAST_COMPANY - TR_REFRESH_DATE},
    {TR_LAST_COMPANY, TR_ADAPTER - TR_LAST_COMPANY},
};

struct StationForm {
    int terminal = 0;
    bool from_utility_menu = false;  // else started for a terminal that is not set up
    bool named_before = false;       // the terminal's record names a station
    bool console_was_ready = false;
    std::vector<TerminalProfile> profiles;
    char name[NAME_LENGTH + 1] = {};
    char profile[PROFILE_LENGTH + 1] = {};
    std::string station;  // the accepted name
    bool on_name = true;  // the field being entered: the name, or the profile
};

std::string trimmed(const char* text) {
    std::string result = text;
    // Blanks at the ends go and those within stay: "  Front desk " gives "Front desk". A text of
    // blanks alone gives an empty string.
    const size_t first = result.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return result.substr(first, result.find_last_not_of(' ') - first + 1);
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
    // The sizes are compared first, as strncasecmp over the length of `a` alone would also accept
    // a longer `b` that begins with it.
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string config_path() { return std::string(env_dir("VUSER")) + CONFIG_FILE_NAME; }

// The terminal's record through an open handle; all zero when it cannot be read (beyond the end
// of the file, or damaged).
TerminalRecord read_terminal(int16_t handle, int terminal) {
    TerminalRecord record{};
    if (svc_read(record.data(), terminal_config_record(terminal), TERMINAL_RECORD_SIZE, handle) != 0)
        record.fill(0);
    return record;
}

// The terminal's record as it stands, for the form; all zero when there is none to be had.
TerminalRecord current_record(int terminal) {
    std::string path = config_path();
    int16_t handle = -1;
    if (svc_open(path.data(), OPEN_SHARED, &handle) != 0) return {};
    const TerminalRecord record = read_terminal(handle, terminal);
    svc_close(handle);
    return record;
}

// Opens UTCONFIG.DAT exclusively, creating it first when there is none, and waiting while
// another station holds it.
int16_t hold_config_file(std::string& path, HeldFileWait wait, int16_t* handle) {
    bool created = false;
    // The attempt number grows with the waits alone; the round that creates the file does not
    // count as one.
    for (int attempt = 1;;) {
        int16_t status = svc_open(path.data(), OPEN_EXCLUSIVE, handle);
        // `created` lets this happen once. If the file is still not found after that, the status
        // is returned below instead of trying for ever.
        if (status == RC_NOT_FOUND && !created) {
            created = true;
            // Mode 0 never replaces a file that another station created meanwhile.
            status = svc_create(path.data(), OPEN_SHARED, handle);
            // The new file is open for sharing here, so it is closed and the loop opens it again
            // exclusively. RC_EXISTS and RC_DENIED lead to the same retry, since another station
            // may have been quicker.
            if (status == RC_OK) svc_close(*handle);
            if (status == RC_OK || status == RC_EXISTS || status == RC_DENIED) continue;
            return status;
        }
        if (status != RC_DENIED) return status;
        // The caller decides how long to go on: `wait` pauses and returns true for another
        // attempt, or false to give up, which comes back as RC_DENIED.
        if (!wait(attempt++)) return RC_DENIED;
    }
}

// True when the record can drive this screen: a display adapter, or the sequences to clear the
// screen and address the cursor.
bool drives_a_screen(const TerminalRecord& record) {
    const uint8_t adapter = record[TR_ADAPTER];
    if (adapter >= OUTPUT_MONO_MEMORY && adapter <= OUTPUT_BIOS) return true;
    const uint8_t form = record[TR_COORD_FORM];
    // For a terminal driven by sequences the clear and cursor sequences must not start with a zero
    // byte, and the coordinate form must be 1 to 3. A record of zeros therefore does not pass on
    // the strength of this test.
    return adapter == OUTPUT_SEQUENCES && record[TR_CLEAR_SCREEN] != 0 &&
           record[TR_CURSOR_PREFIX] != 0 && form >= 1 && form <= 3;
}

void use_terminal_record(const TerminalRecord& record) {
    std::memcpy(ctx.terminal_record, record.data(), TERMINAL_RECORD_SIZE);
    // configure_console gets no argument, so the record has to be in the context before the call.
    configure_console();
}

// The profiles to offer; false, after saying why on the plain console stream, when there are
// none.
bool load_profiles(std::vector<TerminalProfile>* profiles) {
    const std::string directory = env_dir("VFILES");
    const int16_t status = read_profile_library(directory, profiles);
    if (status == 0 && !profiles->empty()) return true;
    if (status != 0) {
        // Written as a plain stream with line feeds, not with print_at, because the console may
        // not be configured for this terminal yet.
        format_to_console("\n\aThe terminal profiles cannot be read from %s%s (status %d).",
                          directory.c_str(), PROFILE_LIBRARY_NAME, status);
    } else {
        format_to_console("\n\aNo terminal profiles are installed in %s%s.", directory.c_str(),
                          PROFILE_LIBRARY_NAME);
    }
    format_to_console("\nTouch any key to continue:");
    read_key(0);
    return false;
}

void notice(const char* text, uint8_t flags) {
    // Clears the row first, or the tail of a longer notice would stay behind a shorter one.
    clear_line(NOTICE_ROW);
    print_at(NOTICE_ROW, LABEL_COL, flags, "%s", text);
}

void draw_form(const StationForm& form) {
    draw_title_line(PROGRAM_TITLE);
    print_at(TERMINAL_ROW, LABEL_COL, ATTR_NORMAL, "Terminal number");
    print_at(TERMINAL_ROW, FIELD_COL, ATTR_PROMPT, "%d", form.terminal);
    print_at(NAME_ROW, LABEL_COL, ATTR_NORMAL, "Station name");
    print_at(NAME_ROW, FIELD_COL, ATTR_PROMPT, "%s", form.name);
    print_at(PROFILE_ROW, LABEL_COL, ATTR_NORMAL, "Terminal profile");
    print_at(PROFILE_ROW, FIELD_COL, ATTR_PROMPT, "%s", form.profile);
    print_at(LIST_TITLE_ROW, LABEL_COL, ATTR_NORMAL, "Profiles installed:");
    const int count = static_cast<int>(form.profiles.size());
    // When the list is too long its last row is given to the count of the rest: 11 profiles are
    // all shown, while 14 give ten rows and "and 4 more". The unlisted ones can still be typed.
    const int shown = count > LIST_ROWS ? LIST_ROWS - 1 : count;
    for (int i = 0; i < shown; ++i) {
        const TerminalProfile& profile = form.profiles[i];
        print_at(FIRST_LIST_ROW + i, FIELD_COL, ATTR_NORMAL, "%-12s  %s", profile.name.c_str(),
                 profile.title.c_str());
    }
    if (shown < count)
        print_at(FIRST_LIST_ROW + shown, FIELD_COL, ATTR_NORMAL, "and %d more, chosen by name",
                 count - shown);
    print_at(HINT_ROW, LABEL_COL, ATTR_NORMAL,
             "Return accepts a field, the up arrow goes back; up from the name leaves.");
}

const TerminalProfile* profile_named(const std::vector<TerminalProfile>& profiles,
                                     const char* typed) {
    const std::string name = trimmed(typed);
    // The result points into `profiles`, so it is valid as long as that vector is not changed. The
    // first match wins when names differ in case alone.
    for (const TerminalProfile& profile : profiles)
        if (same_ignoring_case(profile.name, name)) return &profile;
    return nullptr;
}

// The profile chosen once both fields are accepted; nullptr when the user leaves. Entry goes on
// from the field it was in.
const TerminalProfile* fill_in_form(StationForm& form) {
    // `on_name` says which field is entered and outlasts the call. After a failed store it is
    // still false, so the user comes back to the profile and reaches the name with the up arrow.
    for (;;) {
        if (form.on_name) {
            const int16_t result = enter_field(NAME_ROW, FIELD_COL, ATTR_PROMPT, NAME_LENGTH,
                                               form.name);
            if (result == RC_BACKED_OUT) return nullptr;
            if (result == ENTRY_HELP) continue;
            // On success this puts the trimmed name in form.station; form.name keeps the text as
            // typed for a later return to the field.
            if (!station_name_from(form.name, &form.station)) {
                notice("A station needs a name, and not UNDEFINED.", ATTR_ERROR);
                continue;
            }
            clear_line(NOTICE_ROW);
            form.on_name = false;
            continue;
        }
        const int16_t result = enter_field(PROFILE_ROW, FIELD_COL, ATTR_PROMPT | ENTRY_FOLD,
                                           PROFILE_LENGTH, form.profile);
        if (result == RC_BACKED_OUT) {
            form.on_name = true;
            continue;
        }
        if (result == ENTRY_HELP) continue;
        if (const TerminalProfile* chosen = profile_named(form.profiles, form.profile))
            return chosen;
        notice("No profile of that name is installed.", ATTR_ERROR);
    }
}

bool wait_for_other_station(int attempt) {
    // The notice is written once, at the first wait, and stays on the screen during the others.
    if (attempt == 1)
        notice("UTCONFIG.DAT is held by another station: waiting. Press 'Q' to stop waiting.",
               ATTR_PROMPT);
    // The first call tells whether a key is waiting and the second takes it, so a round without a
    // key goes on to the pause. Keys other than Q are taken and dropped.
    if (read_key(-1) != 0) {
        const int16_t key = read_key(0);
        if (key == 'q' || key == 'Q') return false;
    }
    pause_while_file_held();
    return true;
}

void confirm(const StationForm& form, const TerminalProfile& profile) {
    draw_title_line(PROGRAM_TITLE);
    print_at(CONFIRM_ROW, LABEL_COL, ATTR_NORMAL, "Terminal %d is station %s, with the profile %s.",
             form.terminal, form.station.c_str(), profile.name.c_str());
    print_at(CONFIRM_ROW + 2, LABEL_COL, ATTR_PROMPT, "Touch any key to continue:");
    read_key(0);
}

[[noreturn]] void leave(const StationForm& form, bool written) {
    if (!written) {
        // Nothing was stored, so the flag goes back to what it was before this program set the
        // console up for itself.
        ctx.console_ready = form.console_was_ready;
        // A terminal without a station name has no program to go on to, so the process ends here.
        // One that was named before goes back to a menu.
        if (!form.named_before) terminate(0);
    } else {
        // Tried before the menu: run_program below is reached just when this call returns.
        resume_interrupted_request();
    }
    run_program(form.from_utility_menu ? "P00" : "MAINMENU");
}

}  // namespace

int16_t specify_station() {
    StationForm form;
    // Must come before set_program_identity, which writes "UTIL" into ctx.app_code and would make
    // this comparison true for each caller.
    form.from_utility_menu = std::strcmp(ctx.app_code, UTILITY_APP) == 0;
    // No program_init here: it would come back to this program while the terminal is not set up.
    set_program_identity(UTILITY_APP, PROGRAM_NUMBER, PROGRAM_TITLE);
    form.terminal = terminal_number();
    // Saved for leave, before use_terminal_record configures the console.
    form.console_was_ready = ctx.console_ready;
    const TerminalRecord current = current_record(form.terminal);
    std::string named;
    form.named_before = record_station_name(current.data(), &named);
    if (!load_profiles(&form.profiles)) leave(form, false);

    // Until the station has its own record the screen runs on the record it has, or else on
    // the first profile.
    if (!ctx.console_ready)
        use_terminal_record(drives_a_screen(current) ? current : form.profiles.front().record);
    // The fields start with the name the terminal has, or empty, and with the first profile
    // installed, whichever the terminal used before.
    format_to_buffer(form.name, "%s", named.c_str());
    format_to_buffer(form.profile, "%.12s", form.profiles.front().name.c_str());
    draw_form(form);

    for (;;) {
        const TerminalProfile* profile = fill_in_form(form);
        // leave does not return, so `profile` is not null below.
        if (profile == nullptr) leave(form, false);
        TerminalRecord written{};
        const int16_t status = store_station_record(form.terminal, *profile, form.station,
                                                    wait_for_other_station, &written);
        if (status == RC_OK) {
            use_terminal_record(written);
            confirm(form, *profile);
            leave(form, true);
        }
        // RC_DENIED is also what giving up the wait with Q brings, so a plain notice is enough;
        // other failures are shown with their status.
        if (status == RC_DENIED)
            notice("The station was not written.", ATTR_ERROR);
        else
            show_message(PLACE_STORE_STATION, status, CONFIG_FILE_NAME);
    }
}

bool station_name_from(const char* typed, std::string* name) {
    const std::string text = trimmed(typed);
    // Trimming comes first, so " undefined " is refused as well. `name` is left untouched on
    // refusal.
    if (text.empty() || same_ignoring_case(text, "UNDEFINED")) return false;
    *name = text;
    return true;
}

bool record_station_name(const uint8_t* record, std::string* name) {
    char text[TR_FIELD_WIDTH + 1];
    // The precision ends the copy after 25 characters even when the field holds no NUL, so the
    // read does not run on into the next field.
    format_to_buffer(text, "%.25s", reinterpret_cast<const char*>(record + TR_STATION_NAME));
    return station_name_from(text, name);
}

TerminalRecord station_record(const TerminalProfile& profile, const std::string& name,
                              const TerminalRecord& current) {
    TerminalRecord record = profile.record;
    put_record_text(record.data(), TR_STATION_NAME, TR_FIELD_WIDTH, name.c_str());
    for (const StationField& field : STATION_STATE) {
        // A first byte of zero means that the field is empty, and the profile's bytes then stay.
        // For a new terminal `current` is all zero, so the result is the profile's record with the
        // station name.
        if (current[field.offset] != 0)
            std::memcpy(record.data() + field.offset, current.data() + field.offset, field.width);
    }
    return record;
}

int16_t store_station_record(int terminal, const TerminalProfile& profile, const std::string& name,
                             HeldFileWait wait, TerminalRecord* written) {
    std::string path = config_path();
    int16_t handle = -1;
    // A status other than 0 means the file is not held, so there is no handle to close.
    if (const int16_t status = hold_config_file(path, wait, &handle)) return status;
    // The record is read under the same exclusive hold as the write, so no other station can
    // change its dates or company between the two.
    const TerminalRecord record = station_record(profile, name, read_terminal(handle, terminal));
    int16_t status =
        svc_write(record.data(), terminal_config_record(terminal), TERMINAL_RECORD_SIZE, handle);
    // Closes after a failed write too, or the other stations would stay locked out. A failure to
    // close counts when the write went well, but does not hide the write's own status.
    const int16_t closed = svc_close(handle);
    if (status == RC_OK) status = closed;
    if (status == RC_OK) *written = record;
    return status;
}

}  // namespace kv
