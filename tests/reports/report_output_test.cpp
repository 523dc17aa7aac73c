/*
 * Drives the report output functions from device selection to closing, against a simulated
 * console, a temporary directory and printer devices mapped to files. A test queues its keystrokes
 * first, because select_output_device and print_line take their answers while they run, and
 * afterwards compares the screen rows, the shared state and the bytes that reached the target.
 * Apart from the tests that set the device by hand or look at one function, the order is select,
 * begin_output, print lines, end_output, close_output. The state behind report_control,
 * print_settings, printer_state and ctx is global, so the fixture resets the report parts before
 * and after a test, and tests that loop over cases restore what the previous case changed.
 */
#include "reports/report_output.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/result_codes.h"
#include "base/run_context.h"
#include "files/config_files.h"
#include "files/message_file.h"
#include "frame/chaining.h"
#include "frame/program_table.h"
#include "base/upcalls.h"
#include "system/console.h"
#include "system/sys_service.h"
#include "tests/support/console_screen.h"
#include "tests/support/file_contents.h"
#include "tests/support/temp_dir.h"

namespace kv {
namespace {

using test::file_text;

using test::ConsoleScreen;
using test::TempDir;
namespace k = test::keys;

// A std::string, not a character pointer, so that "S" + ENTER in the answer tables is string
// concatenation.
const std::string ENTER = "\r";
constexpr const char* AUX_ON = "\x1b[5i";
constexpr const char* AUX_OFF = "\x1b[4i";

void write_file(const std::string& path, const std::string& text) {
    // Binary mode keeps "\r\n" as given on any platform. The stream is a temporary, so the file is
    // emptied, written and closed by the end of the statement.
    std::ofstream(path, std::ios::binary) << text;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search resumes one character after the start of the last match, so overlapping matches
    // would count separately.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A printer whose print mode m starts with "<Mm>" and ends with "</Mm>".
PrinterRecord printer_record(const std::string& name) {
    PrinterRecord record{};
    put_record_text(record.data(), 0, PRINTER_NAME_WIDTH, name.c_str());
    for (int mode = 0; mode < PRINT_MODES; ++mode) {
        const std::string start = "<M" + std::to_string(mode) + ">";
        const std::string end = "</M" + std::to_string(mode) + ">";
        // The start texts lie side by side in one area of the record and the end texts in another,
        // both indexed by mode: mode 4 puts "<M4>" at PRINT_MODE_START + 4 * PRINT_MODE_WIDTH.
        // Since the texts differ by mode, printed output shows which mode was used.
        put_record_text(record.data(), PRINT_MODE_START + PRINT_MODE_WIDTH * mode,
                        PRINT_MODE_WIDTH, start.c_str());
        put_record_text(record.data(), PRINT_MODE_END + PRINT_MODE_WIDTH * mode, PRINT_MODE_WIDTH,
                        end.c_str());
    }
    return record;
}

// A configured console of report program KVAR09, with the message file, printers 0 and 2 in
// UTCONFIG.DAT, and every printer device mapped to a file of its own name in the directory.
class ReportOutput : public ::testing::Test {
protected:
    ConsoleScreen console;
    TempDir dir;

    ReportOutput() {
        console.set_env("VUSER", dir.prefix());
        console.set_env("VFILES", dir.prefix());
        for (const char* device : {"LPT1", "LPT2", "LPT3", "COM1", "COM2"})
            console.set_env(device, dir.path(std::string(device) + ".OUT"));
        // Application code and program number together make the current program KVAR09, which the
        // restart test expects to be requested again.
        std::strcpy(ctx.app_code, "KVAR");
        std::strcpy(ctx.version, "02.00");
        ctx.program_number = 9;
        // EXPECT is used because the ASSERT macros return from the function they stand in, which a
        // constructor does not allow. A failed write is reported, but the test body still runs.
        EXPECT_EQ(write_message_file(dir.path("UTMESSAG.DAT"), {{199, ' ', ' ', {"message"}}}), 0);
        EXPECT_EQ(write_config_file(dir.prefix(), {},
                                    {{0, printer_record("standard")}, {2, printer_record("office")}}),
                  0);
        // The + 1 copies the terminating null as well, so the sequence ends inside its field of
        // the terminal record.
        std::memcpy(ctx.terminal_record + TR_AUX_ON, AUX_ON, std::strlen(AUX_ON) + 1);
        std::memcpy(ctx.terminal_record + TR_AUX_OFF, AUX_OFF, std::strlen(AUX_OFF) + 1);
        // These blocks outlive a single test, so values left by an earlier one must go before the
        // test body sets its own.
        reset_report_control();
        print_settings() = PrintSettings{};
        repeat_column() = 0;
    }
    ~ReportOutput() override {
        // The destructor body runs before the members are destroyed, so the printer is closed
        // while the simulated console and the directory still exist.
        svc_printer_close();
        reset_report_control();
        print_settings() = PrintSettings{};
    }

    std::string row(int r) { return console.screen().row(r); }
    std::string device_output(const char* device) { return file_text(dir.path(std::string(device) + ".OUT")); }

    // Answers each wait for a key with the next string.
    void answers(const std::vector<std::string>& keys) {
        // Answers are queued, not typed at once. They must be in place before the call that asks
        // for them.
        for (const std::string& key : keys) console.answer(key);
        answers_given += keys.size();
    }
    // Running total over the whole test. Taken before a case queues its keys, it is the index of
    // that case's first answer for console.at_answer.
    size_t answers_given = 0;

    // Selects the file as the output file, without the dialogue.
    void select_file(const std::string& path) {
        // Creates the file or empties an existing one, as the dialogue does once a name is
        // accepted. The name, the device and the OUTPUT_FILE_SELECTED mark then stand as they
        // would after select_output_device, and begin_output can follow directly.
        write_file(path, "");
        std::snprintf(print_settings().output_file_name, sizeof print_settings().output_file_name,
                      "%s", path.c_str());
        report_control().device = DEVICE_FILE;
        report_control().output_handle = OUTPUT_FILE_SELECTED;
    }

    static void print(const std::string& text) {
        // print_line blanks the buffer it is given, as the wide line test shows, so the text goes
        // into a writable array first. Longer text is cut to LINE_BUFFER_BYTES - 1 characters.
        char line[LINE_BUFFER_BYTES];
        std::snprintf(line, sizeof line, "%s", text.c_str());
        print_line(line);
    }
};

// --- choosing the device ---------------------------------------------------------------------

struct DeviceCase {
    std::vector<std::string> keys;
    uint8_t device;
    // Compared only in the cases that end in DEVICE_COMPRESSED.
    int16_t print_mode;
    int16_t printer;  // attached printer, -1 none
    const char* announcement;
};

TEST_F(ReportOutput, EveryDeviceIsChosenAndAnnounced) {
    // The cases also cover the forms an answer may take: lower case is accepted, an empty answer
    // means the printer, and a digit selects DEVICE_COMPRESSED with that digit as print mode,
    // whereas "C" gives mode 0.
    const DeviceCase cases[] = {
        {{"S" + ENTER}, DEVICE_SCREEN, 0, -1, "Screen Selected."},
        {{"a" + ENTER}, DEVICE_AUX_PORT, 0, -1, "Aux Port Selected."},
        {{ENTER, "2" + ENTER}, DEVICE_PRINTER, 0, 2, "Printer 2 Selected."},
        {{"C" + ENTER, "2" + ENTER}, DEVICE_COMPRESSED, 0, 2, "Printer 2 Selected Compressed."},
        {{"3" + ENTER, "2" + ENTER}, DEVICE_COMPRESSED, 3, 2, "Printer 2 Selected Mode 3."},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.announcement);
        // Detaches the printer of the previous case; otherwise the handle check below could pass
        // or fail on an old attachment.
        svc_printer_close();
        // A preset that no case expects, so finding 0 or 3 afterwards proves that the selection
        // stored the mode.
        print_settings().print_mode = 7;
        answers(c.keys);
        ASSERT_EQ(select_output_device(), 0);
        EXPECT_EQ(report_control().device, c.device);
        EXPECT_EQ(row(22), c.announcement);
        EXPECT_EQ(printer_state().handle != -1, c.printer >= 0);
        if (c.printer >= 0) {
            EXPECT_EQ(printer_state().current, c.printer);
        }
        if (c.device == DEVICE_COMPRESSED) {
            EXPECT_EQ(print_settings().print_mode, c.print_mode);
            // Choosing printer 2 must also load its own record, "office", and not that of printer
            // 0.
            EXPECT_EQ(std::memcmp(print_settings().printer_record, printer_record("office").data(),
                                  PRINTER_RECORD_BYTES),
                      0);
        }
    }
}

TEST_F(ReportOutput, DeviceQuestionOffersTheLettersAndRefusesOthers) {
    answers({"X" + ENTER, "S" + ENTER});
    ASSERT_EQ(select_output_device(), 0);
    // at_answer(n) gives the screen as it stood when answer n was taken, counting from 0. The
    // question is therefore checked at the "X", and the refusal of "X" at the following "S".
    EXPECT_EQ(console.at_answer(0)[22],
              "Select- Screen,Printer,Compressed,Aux Port,File,Mode P (S,P,C,A,F,Mode(0-9))");
    EXPECT_NE(console.at_answer(1)[23].find(":69/62"), std::string::npos);
}

struct BackOutCase {
    const char* what;
    std::vector<std::string> keys;
    int16_t result;
    uint8_t device;
};

TEST_F(ReportOutput, BackingOutOfAQuestionReturnsToTheOneBefore) {
    // Up at the first question leaves the dialogue with result 45 and no device. Up at a later
    // question goes back to the device question, where the next answer decides and the result is
    // 0.
    const BackOutCase cases[] = {
        {"device question", {k::up}, 45, DEVICE_NONE},
        {"printer number", {"P" + ENTER, k::up, "S" + ENTER}, 0, DEVICE_SCREEN},
        {"file name", {"F" + ENTER, k::up, "A" + ENTER}, 0, DEVICE_AUX_PORT},
    };
    for (const BackOutCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A preset that differs from the expected devices, so that DEVICE_NONE in the first case
        // must have been stored by the call.
        report_control().device = 0xFF;
        answers(c.keys);
        EXPECT_EQ(select_output_device(), c.result);
        EXPECT_EQ(report_control().device, c.device);
        EXPECT_EQ(print_settings().output_file_name[0], '\0');
    }
    // These two checks look at what the last case left behind, so the file name case must stay
    // last in the table.
    EXPECT_EQ(row(22), "Aux Port Selected.");
    EXPECT_EQ(report_control().output_handle, OUTPUT_FILE_SELECTED);  // left by the file name
}

TEST_F(ReportOutput, PrinterNumberMustLieWithinTheLimit) {
    // With the limits 0 to 5, both 6 and -1 are refused and the question is repeated, which makes
    // two error messages in the written output. The upper limit 5 itself is accepted.
    answers({"P" + ENTER, "6" + ENTER, "-1" + ENTER, "5" + ENTER});
    ASSERT_EQ(select_output_device(), 0);
    EXPECT_EQ(console.at_answer(1)[22], "Printer No. __ (0-5)");
    EXPECT_EQ(occurrences(console.written(), ":69/62"), 2u);
    EXPECT_EQ(row(22), "Printer 5 Selected.");
    EXPECT_EQ(printer_state().current, 5);
}

TEST_F(ReportOutput, WithoutAChoiceOfPrintersNoNumberIsAsked) {
    // With a limit of 1 the number question is skipped, so a single answer is enough. Printer 0 is
    // implied, and its "standard" record is the one loaded.
    ctx.printer_limit = 1;
    answers({"C" + ENTER});
    ASSERT_EQ(select_output_device(), 0);
    EXPECT_EQ(row(22), "Printer Selected Compressed.");
    EXPECT_EQ(printer_state().handle, -1);  // attached when the first line is printed
    EXPECT_EQ(std::memcmp(print_settings().printer_record, printer_record("standard").data(),
                          PRINTER_RECORD_BYTES),
              0);
}

TEST_F(ReportOutput, BusyPrinterIsWaitedForOnRequest) {
    // The first three attempts find the printer busy. The first failure brings up the wait
    // question; after "y" two more attempts fail and the fourth succeeds, which gives four calls
    // but only two sleeps.
    for (int nth : {1, 2, 3}) console.fail_call(FakeOs::Call::printer, nth, EBUSY);
    answers({"P" + ENTER, "2" + ENTER, "y" + ENTER});
    ASSERT_EQ(select_output_device(), 0);
    EXPECT_EQ(console.at_answer(2)[22], "Do You Want To Wait _ (Y/N)");
    EXPECT_NE(console.at_answer(2)[23].find(":69/9"), std::string::npos);
    EXPECT_EQ(console.calls(FakeOs::Call::printer), 4);
    EXPECT_EQ(console.sleeps, 2);
    EXPECT_EQ(row(22), "Printer 2 Selected.");
}

TEST_F(ReportOutput, DecliningToWaitAsksForAnotherPrinter) {
    console.fail_call(FakeOs::Call::printer, 1, EBUSY);
    answers({"P" + ENTER, "2" + ENTER, "N" + ENTER, "3" + ENTER});
    ASSERT_EQ(select_output_device(), 0);
    // Answer 3 is taken at the printer number question again: after declining, the user returns
    // there and not to the device question. No sleep may have happened, since waiting was refused.
    EXPECT_EQ(console.at_answer(3)[22].substr(0, 11), "Printer No.");
    EXPECT_EQ(row(22), "Printer 3 Selected.");
    EXPECT_EQ(console.sleeps, 0);
}

// --- the output file ---------------------------------------------------------------------------

struct ExistingFileCase {
    const char* what;
    std::vector<std::string> answers_after_name;  // to the question, then what follows
    bool replaced;
};

TEST_F(ReportOutput, ExistingFileIsReplacedOnlyWhenTheUserAgrees) {
    const std::string name = dir.path("REPORT.TXT");
    const std::string other = dir.path("OTHERS.TXT");
    const ExistingFileCase cases[] = {
        {"yes", {"Y" + ENTER}, true},
        {"other answer, then yes", {"X" + ENTER, "Y" + ENTER}, true},
        {"no", {"N" + ENTER, other + ENTER}, false},
        {"backing out", {k::up, other + ENTER}, false},
    };
    for (const ExistingFileCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, because the cases that agree to the replacement leave the
        // file empty.
        write_file(name, "old report\r\n");
        // The alternative name must not exist, or choosing it would raise the delete question too
        // and use up an answer. On the first pass there is nothing to remove, and the result is
        // ignored.
        std::remove(other.c_str());
        // Index of this case's "F". The name is then answer + 1, the delete question + 2, and
        // after a refusal the renewed file name question + 3.
        const size_t first_answer = answers_given;
        answers({"F" + ENTER, name + ENTER});
        answers(c.answers_after_name);
        ASSERT_EQ(select_output_device(), 0);

        const std::string chosen = c.replaced ? name : other;
        EXPECT_EQ(print_settings().output_file_name, chosen);
        EXPECT_EQ(row(22), "File " + chosen + " Selected.");
        EXPECT_EQ(report_control().output_handle, OUTPUT_FILE_SELECTED);
        // An agreed replacement empties the file during the selection itself, before begin_output.
        // A refusal or backing out must leave the old text untouched.
        EXPECT_EQ(file_text(name), c.replaced ? "" : "old report\r\n");
        EXPECT_TRUE(std::filesystem::exists(chosen));
        EXPECT_EQ(file_text(chosen), "");
        EXPECT_EQ(console.at_answer(first_answer + 2)[22], "File already exists - Delete _ (Y/N)");
        if (!c.replaced) {
            EXPECT_EQ(console.at_answer(first_answer + 3)[22].substr(0, 9), "File Name");
        }
    }
}

TEST_F(ReportOutput, FileThatCannotBeCreatedAsksForTheNameAgain) {
    // The directory MISSING is never created, so creating the file fails. The third answer then
    // finds the error and the file name question on the screen, and backs out of it.
    const std::string bad = dir.path("MISSING/REPORT.TXT");
    answers({"F" + ENTER, bad + ENTER, k::up, "S" + ENTER});
    ASSERT_EQ(select_output_device(), 0);
    EXPECT_NE(console.at_answer(2)[23].find(":69/"), std::string::npos);
    EXPECT_EQ(console.at_answer(2)[22].substr(0, 9), "File Name");
}

TEST_F(ReportOutput, FileOutputKeepsBlankLinesAndEndsWithTheLastLine) {
    const std::string name = dir.path("REPORT.TXT");
    select_file(name);
    print_settings().line_width = 6;
    ASSERT_EQ(begin_output(), 0);
    print("CUST 1");
    print("      ");
    print("CUST 2");
    ASSERT_EQ(end_output(), 0);
    ASSERT_EQ(close_output(), 0);
    // A file receives the blank line at its full width of 6 and no filling after the last line.
    // The printer test below differs on both points.
    EXPECT_EQ(file_text(name), "CUST 1\r\n      \r\nCUST 2\r\n");
    EXPECT_EQ(report_control().device, DEVICE_NONE);
    EXPECT_EQ(report_control().output_handle, -1);
    EXPECT_EQ(print_settings().output_file_name[0], '\0');
}

// --- printers and the auxiliary port ---------------------------------------------------------------

struct PrinterCase {
    const char* name;
    const char* device_answer;
    // True when the device is mapped to a command instead of a file.
    bool pipe;
    const char* expected;
};

// WithParamInterface adds the parameter to an existing fixture. TestWithParam would bring in a
// second ::testing::Test base.
class PrinterOutput : public ReportOutput, public ::testing::WithParamInterface<PrinterCase> {};

TEST_P(PrinterOutput, LinesReachTheMappedDeviceFramedByThePrintMode) {
    const PrinterCase& c = GetParam();
    const std::string target = dir.path("PRINTED.OUT");
    // Replaces the fixture's mapping for printer 2, and must come before the selection, which
    // already attaches the printer. A value beginning with "|" is run as a command that receives
    // the lines.
    console.set_env("LPT2", c.pipe ? "| cat >> " + target : target);
    answers({std::string(c.device_answer) + ENTER, "2" + ENTER});
    ASSERT_EQ(select_output_device(), 0);
    print_settings().line_width = 8;
    // Two lines on a page of 5 make end_output add three empty ones, hence the five line ends in
    // the expected text. The blank line goes out without its 8 spaces.
    print_settings().page_length = 5;
    ASSERT_EQ(begin_output(), 0);
    print("TOTAL 12");
    print("        ");
    ASSERT_EQ(end_output(), 0);
    ASSERT_EQ(close_output(), 0);
    // Read only after close_output: the end text of the print mode and the output of a command are
    // complete only then.
    EXPECT_EQ(file_text(target), c.expected);
    EXPECT_EQ(printer_state().handle, -1);
}

// The lambda turns the case name into the test name suffix, so names must be unique and hold no
// spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Devices, PrinterOutput,
    ::testing::Values(
        PrinterCase{"PlainToFile", "P", false, "TOTAL 12\r\n\r\n\r\n\r\n\r\n"},
        PrinterCase{"PlainToCommand", "P", true, "TOTAL 12\r\n\r\n\r\n\r\n\r\n"},
        PrinterCase{"CompressedToFile", "C", false, "<M0>TOTAL 12\r\n\r\n\r\n\r\n\r\n</M0>"},
        PrinterCase{"Mode4ToCommand", "4", true, "<M4>TOTAL 12\r\n\r\n\r\n\r\n\r\n</M4>"}),
    [](const ::testing::TestParamInfo<PrinterCase>& info) { return std::string(info.param.name); });

TEST_F(ReportOutput, AuxPortOutputIsFramedByThePortSequences) {
    report_control().device = DEVICE_AUX_PORT;
    print_settings().line_width = 3;
    print_settings().page_length = 3;
    // Marks the end of the earlier console output, so that the comparison covers just the bytes of
    // the printout.
    const size_t before = console.written().size();
    ASSERT_EQ(begin_output(), 0);
    print("AUX");
    print("   ");
    ASSERT_EQ(end_output(), 0);
    ASSERT_EQ(close_output(), 0);
    // The two printed lines share one pair of sequences. The page length of 3 leaves one line to
    // fill, which end_output sends in a pair of its own.
    EXPECT_EQ(console.written().substr(before),
              std::string(AUX_ON) + "AUX\r\n\r\n" + AUX_OFF + AUX_ON + "\r\n" + AUX_OFF);
}

TEST_F(ReportOutput, PrinterRecordThatCannotBeReadIsKeptAndTheFailureShown) {
    // Loads the "office" record. The three failing calls that follow must leave it in place, which
    // the final comparison checks.
    ASSERT_EQ(printer_control(2, 0), 0);
    EXPECT_NE(printer_control(50, 0), 0);  // beyond the end of UTCONFIG.DAT
    EXPECT_NE(row(23).find(":78/"), std::string::npos);
    EXPECT_EQ(printer_control(-3, 0), RC_BAD_PATH);
    EXPECT_EQ(printer_control(PRINTER_SEND_START, 10), RC_BAD_PATH);
    EXPECT_EQ(std::memcmp(print_settings().printer_record, printer_record("office").data(),
                          PRINTER_RECORD_BYTES),
              0);
}

// --- pages ------------------------------------------------------------------------------------

struct PageCase {
    const char* what;
    // No format is really loaded here: the state after reset_report_control counts as loaded for
    // end_page, the one after clear_report_control does not.
    bool format_loaded;
    int line_width;
    int page_length;
    int lines_printed;
    int blank_lines;  // what end_page adds: blank lines of the line width,
    bool form_feed;   // or a form feed
};

TEST_F(ReportOutput, EndPageFillsThePageOrFeedsAForm) {
    // With a format the filling is page length less lines printed: 66 - 60 gives 6 blank lines, 3
    // - 3 gives none, and 3 - 5 must give none rather than a negative or wrapped count.
    const PageCase cases[] = {
        {"66-line page after 60 lines", true, 4, 66, 60, 6, false},
        {"full page", true, 4, 3, 3, 0, false},
        {"page overrun", true, 4, 3, 5, 0, false},
        {"no format loaded", false, 4, 66, 2, 0, true},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = dir.path("PAGES.TXT");
        select_file(name);
        if (!c.format_loaded) clear_report_control();
        // clear_report_control also wipes the device and handle that select_file stored, so they
        // are set again. The file name lies in the print settings and survives.
        report_control().device = DEVICE_FILE;
        report_control().output_handle = OUTPUT_FILE_SELECTED;
        print_settings().line_width = static_cast<uint8_t>(c.line_width);
        print_settings().page_length = static_cast<uint8_t>(c.page_length);
        print_settings().bottom_lines = 6;
        ASSERT_EQ(begin_output(), 0);
        for (int i = 0; i < c.lines_printed; ++i) print("LINE");
        ASSERT_EQ(end_page(), 0);
        EXPECT_EQ(print_settings().line_count, 0);
        // Closes the handle directly instead of calling end_output, so that the file holds just
        // the printed lines and what end_page added.
        svc_close(report_control().output_handle);

        std::string expected;
        for (int i = 0; i < c.lines_printed; ++i) expected += "LINE\r\n";
        for (int i = 0; i < c.blank_lines; ++i) expected += "    \r\n";
        if (c.form_feed) expected += "\f\r\n";
        EXPECT_EQ(file_text(name), expected);
        reset_report_control();
    }
}

TEST_F(ReportOutput, LinesNeverOutgrowTheLineBuffer) {
    const std::string name = dir.path("WIDE.TXT");
    select_file(name);
    // Wider than a line may be: the output is expected to stop at MAX_LINE_WIDTH.
    print_settings().line_width = 250;
    // One printed line fills this page, so end_page adds nothing to the expected text.
    print_settings().page_length = 1;
    ASSERT_EQ(begin_output(), 0);
    char line[LINE_BUFFER_BYTES];
    std::memset(line, 'W', sizeof line);  // no end at all
    print_line(line);
    // After printing, the caller's buffer comes back as MAX_LINE_WIDTH spaces with a terminating
    // null, although it had none before.
    EXPECT_EQ(std::string(line), std::string(MAX_LINE_WIDTH, ' '));
    ASSERT_EQ(end_page(), 0);
    ASSERT_EQ(end_output(), 0);
    EXPECT_EQ(file_text(name), std::string(MAX_LINE_WIDTH, 'W') + "\r\n");
}

TEST_F(ReportOutput, ScreenPausesBeforeEveryTwentyFirstLine) {
    report_control().device = DEVICE_SCREEN;
    // Kept to check that end_output puts the recording state back as it was before the printout.
    const int recording = console_state().recording;
    answers({ENTER, ENTER, ENTER});
    ASSERT_EQ(begin_output(), 0);
    EXPECT_FALSE(ctx.console_ready);
    char number[8];
    for (int i = 1; i <= 45; ++i) {
        std::snprintf(number, sizeof number, "LINE%02d", i);
        print(number);
    }
    ASSERT_EQ(end_output(), 0);
    EXPECT_TRUE(ctx.console_ready);
    EXPECT_EQ(console_state().recording, recording);

    const std::string shown = console.written();
    const std::string pause = "Please Enter RTN To Continue:";
    EXPECT_EQ(occurrences(shown, pause), 3u);  // before lines 21 and 41, and at the end
    const size_t first_pause = shown.find(pause);
    EXPECT_LT(shown.find("LINE20"), first_pause);
    EXPECT_LT(first_pause, shown.find("LINE21"));
    const size_t second_pause = shown.find(pause, first_pause + 1);
    EXPECT_LT(shown.find("LINE40"), second_pause);
    EXPECT_LT(second_pause, shown.find("LINE41"));
    // The last pause is searched from the end, since a plain find would return the first one.
    EXPECT_LT(shown.find("LINE45"), shown.rfind(pause));
    EXPECT_EQ(console.waits().size(), 3u);
}

// --- interrupting a printout --------------------------------------------------------------------

struct StopCase {
    const char* keys;
    int16_t keyboard_check;
    bool menu_offered;
};

TEST_F(ReportOutput, TwoExclamationMarksInARowStopTheKeyboardChecks) {
    // Only two marks directly after each other count. In "!x!S" another key separates them and in
    // "!S!" the S does, so the checks stay on and S brings up the menu. Keys left unread are
    // drained after each case so that they cannot reach the next.
    const StopCase cases[] = {
        {"!!S", 0, false},
        {"!x!S", 1, true},
        {"!S!", 1, true},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.keys);
        report_control().device = DEVICE_NONE;
        // Also has to switch the keyboard checks on again: the first case ends with them at 0 and
        // the next expects 1.
        ASSERT_EQ(begin_output(), 0);
        const size_t before = console.written().size();
        console.type_keys(c.keys);
        // Queued only where the menu appears, as an unused answer would remain for the next case.
        if (c.menu_offered) console.answer("C");
        check_print_interrupt();
        check_print_interrupt();
        EXPECT_EQ(print_settings().keyboard_check, c.keyboard_check);
        const bool offered = console.written().find("Select- Continue,Abort Print,Module Menu:",
                                                    before) != std::string::npos;
        EXPECT_EQ(offered, c.menu_offered);
        while (read_key(-1) != 0) read_key(0);
    }
}

TEST_F(ReportOutput, ContinuingReopensTheFileAtItsEnd) {
    const std::string name = dir.path("REPORT.TXT");
    select_file(name);
    ASSERT_EQ(begin_output(), 0);
    print_settings().section_check = 1;
    print("BEFORE");
    console.type_keys("s");
    // "X" is refused with a message and the menu asks again; "c" continues the printout.
    answers({"X", "c"});
    print("AFTER");  // the interrupt is looked for after the line
    print("LAST");
    ASSERT_EQ(end_output(), 0);
    // AFTER was written before the menu came up and LAST after it, so reopening must neither
    // truncate the file nor repeat a line.
    EXPECT_EQ(file_text(name), "BEFORE\r\nAFTER\r\nLAST\r\n");
    EXPECT_NE(console.written().find("Invalid Entry - Try Again."), std::string::npos);
    EXPECT_EQ(print_settings().keyboard_check, 1);
}

// A file's lines go out together at the flush points, and the keyboard is looked at only when
// its few milliseconds have passed: the "S" typed meanwhile is taken at the first look.
TEST_F(ReportOutput, FileLinesGoOutTogetherAndTheKeyboardIsLookedAtNowAndThen) {
    const std::string name = dir.path("REPORT.TXT");
    select_file(name);
    ASSERT_EQ(begin_output(), 0);
    print_settings().section_check = 1;
    // Stops the clock from advancing by itself, so the interval between keyboard looks passes only
    // when the test moves the time on.
    console.monotonic_step_ms = 0;
    print("FIRST");  // looks at the keyboard at once
    console.type_keys("S");
    // Baseline taken after the first line. The forty lines that follow must not add a single write
    // call, nor notice the waiting "S".
    const int writes = console.calls(FakeOs::Call::write);
    std::string expected = "FIRST\r\n";
    for (int i = 1; i <= 40; ++i) {
        const std::string line = "LINE " + std::to_string(i);
        print(line);
        expected += line + "\r\n";
    }
    EXPECT_EQ(console.calls(FakeOs::Call::write), writes);
    EXPECT_EQ(console.written().find("Select- Continue"), std::string::npos);

    // Moving the clock by exactly the interval makes the next line look at the keyboard.
    console.monotonic_now_ms += KEYBOARD_LOOK_MS;
    answers({"c"});
    print("LOOKED");
    EXPECT_NE(console.written().find("Select- Continue,Abort Print,Module Menu:"), std::string::npos);
    // The menu interrupts the printout, so the collected lines and LOOKED go out in one write
    // first. LAST then needs a second one, made by the end of end_output.
    EXPECT_EQ(console.calls(FakeOs::Call::write), writes + 1) << "written before the file was closed";
    print("LAST");
    ASSERT_EQ(end_output(), 0);
    EXPECT_EQ(console.calls(FakeOs::Call::write), writes + 2);
    EXPECT_EQ(file_text(name), expected + "LOOKED\r\nLAST\r\n");
}

// The report program KVAR09 of program file 01, run by the dispatcher with the body given.
std::function<void()> report_body;
// Set after the body, so it stays false when the printout is abandoned inside print_line and
// control never comes back to the report.
bool report_returned = false;
int16_t report_program() {
    report_body();
    report_returned = true;
    return 0;
}

struct AbandonCase {
    const char* key;
    const char* next_request;
};

TEST_F(ReportOutput, AbortPrintRestartsTheReportAndModuleMenuLeavesForProgramZero) {
    const ProgramBinding bindings[] = {{"KVAR09", report_program}};
    // Held in a local variable because ctx receives a pointer to its data, which must stay valid
    // through both dispatches.
    const ProgramTable table = make_program_table("01", bindings);
    ctx.program_table = table.data();
    ctx.own_name = "KVAR0102.OVR";
    const std::string name = dir.path("REPORT.TXT");
    // Abort Print requests the report's own program 09 again, Module Menu program 00. The keys are
    // accepted in either case.
    const AbandonCase cases[] = {{"A", "KVAR0902.OVR"}, {"m", "KVAR0002.OVR"}};
    for (const AbandonCase& c : cases) {
        SCOPED_TRACE(c.key);
        report_returned = false;
        // The body captures locals by reference, so it may run only while this pass of the loop
        // lasts, as it does under dispatch_request below.
        report_body = [&] {
            select_file(name);
            begin_output();
            print_settings().section_check = 1;
            // A value other than 0, so that the check below proves that abandoning the printout
            // clears it.
            repeat_column() = 2;
            console.type_keys("S");
            console.answer(c.key);
            print("ONLY LINE");
        };
        ASSERT_EQ(dispatch_request("KVAR0902.OVR"), 0);
        EXPECT_FALSE(report_returned);
        EXPECT_STREQ(ctx.request, c.next_request);
        EXPECT_EQ(report_control().device, DEVICE_NONE);
        EXPECT_EQ(report_control().output_handle, -1);
        EXPECT_EQ(print_settings().line_count, 0);
        EXPECT_EQ(repeat_column(), 0);
        // The line being printed when the key was noticed still reaches the file before the report
        // is abandoned.
        EXPECT_EQ(file_text(name), "ONLY LINE\r\n");
    }
}

// --- the block -----------------------------------------------------------------------------------

TEST_F(ReportOutput, ProgramInitialisationResetsTheBlockThroughItsUpcall) {
    // Starts from the cleared state, which differs from the reset one: after the upcall the
    // handles are -1, the device is 0xFF and report_control_cleared no longer holds.
    clear_report_control();
    EXPECT_TRUE(report_control_cleared());
    // A leftover handle value, so that the -1 found afterwards must come from the upcall.
    report_control().output_handle = 7;
    up_reset_report_state();
    EXPECT_EQ(report_control().format_handle, -1);
    EXPECT_EQ(report_control().output_handle, -1);
    EXPECT_EQ(report_control().device, 0xFF);
    EXPECT_EQ(report_control().format_table, nullptr);
    EXPECT_EQ(report_control().variable_entries, nullptr);
    EXPECT_FALSE(report_control_cleared());
}

}  // namespace
}  // namespace kv
